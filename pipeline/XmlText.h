#pragma once
// Text for the TTX document, which an outside compiler reads as XML: a
// value must never close a tag or attribute or start an entity of its own.
#include <string>
#include <string_view>

// & < > " as character references; every other byte as it stands.
void AppendXmlEscaped(std::string& Out, std::string_view S);
std::string XmlSpecialsEscaped(std::string_view S);
