/*
 * Prepares text for the XML document: it escapes the four XML special characters as numeric
 * references, and finds, drops or prints control bytes byte by byte.
 */
#include "pipeline/XmlText.h"

void AppendXmlEscaped(std::string& Out, std::string_view S)
{
    for (char c : S) {
        switch (c) {
        // Each special becomes a decimal reference, so '<' (60) gives "&#60;"; bytes above 0x7F
        // pass through unchanged.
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
    // Escaping only grows the text, so the input size is a lower bound.
    R.reserve(S.size());
    AppendXmlEscaped(R, S);
    return R;
}

size_t FindControlByte(std::string_view S)
{
    for (size_t i = 0; i < S.size(); ++i)
        if (IsControlByte(S[i]))
            return i;
    return std::string_view::npos;
}

std::string WithoutControlBytes(std::string_view S)
{
    std::string R;
    R.reserve(S.size());
    for (char c : S)
        if (!IsControlByte(c))
            R += c;
    return R;
}

size_t FindXmlForbiddenByte(std::string_view S)
{
    for (size_t i = 0; i < S.size(); ++i) {
        const unsigned char u = static_cast<unsigned char>(S[i]);
        // Unlike IsControlByte, tab, LF, CR and 0x7F pass here.
        if (u < 0x20 && u != '\t' && u != '\n' && u != '\r')
            return i;
    }
    return std::string_view::npos;
}

std::string ByteForMessage(char c)
{
    if (!IsControlByte(c))
        return std::string(1, c);
    static const char hex[] = "0123456789ABCDEF";
    const unsigned char u = static_cast<unsigned char>(c);
    // For byte 0x1B, u >> 4 is 1 and u & 15 is 11, which gives "\x1B".
    return std::string("\\x") + hex[u >> 4] + hex[u & 15];
}
