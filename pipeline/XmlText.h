#pragma once
// Text for the TTX document, which an outside compiler reads as XML: a
// value must never close a tag or attribute or start an entity of its own,
// and no byte may stand there that XML forbids.
#include <string>
#include <string_view>

// & < > " as character references; every other byte as it stands.
void AppendXmlEscaped(std::string& Out, std::string_view S);
std::string XmlSpecialsEscaped(std::string_view S);

// A control byte of a name or value: 0x00 to 0x1F and 0x7F. None of them is
// part of a double-byte character of the code page.
inline bool IsControlByte(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}
// The first control byte's position, or npos.
size_t FindControlByte(std::string_view S);
std::string WithoutControlBytes(std::string_view S);
// A byte that XML 1.0 allows nowhere in a document: a control byte other
// than tab, line feed and carriage return. With the document's single-byte
// encoding every other byte is a character that XML allows.
size_t FindXmlForbiddenByte(std::string_view S);
// A byte for a message: the byte itself when printable, else \xNN.
std::string ByteForMessage(char c);
