#include "pipeline/XmlText.h"

void AppendXmlEscaped(std::string& Out, std::string_view S)
{
    for (char c : S) {
        switch (c) {
        case '&': Out += "&#38;"; break;
        case '<': Out += "&#60;"; break;
        case '>': Out += "&#62;"; break;
        case '"': Out += "&#34;"; break;
        default: Out += c;
        }
    }
}

std::string XmlSpecialsEscaped(std::string_view S)
{
    std::string R;
    R.reserve(S.size());
    AppendXmlEscaped(R, S);
    return R;
}
