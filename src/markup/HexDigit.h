#pragma once

// The value of an ASCII hexadecimal digit in either case, or -1: shared by the markup
// tokenizer (character references) and the term extraction (words that read as numbers).
inline int VqHexDigitValue(char16_t AChar) {
    if (AChar >= u'0' && AChar <= u'9')
        return AChar - u'0';
    if (AChar >= u'a' && AChar <= u'f')
        return AChar - u'a' + 10;
    if (AChar >= u'A' && AChar <= u'F')
        return AChar - u'A' + 10;
    return -1;
}
