/* iconv for poppler's C++ wrapper on Windows, given to its build alone (scripts/windows-deps).
 *
 * MinGW-w64 has no iconv, and the wrapper uses it for two conversions only: UTF-8 to UTF-16LE
 * (ustring::from_utf8) and back (ustring::to_utf8). Building GNU libiconv for that would add a
 * DLL and a build; these few lines do exactly those two, with iconv's contract: pointers and
 * counts advance over what was converted, E2BIG when the output is full, EILSEQ on an invalid
 * sequence, EINVAL on a sequence cut at the end of the input. Any other pair of encodings is
 * refused by iconv_open, as a real iconv would refuse an unknown one, so nothing is silently
 * mistranslated. */
#ifndef FOLIVANE_MINI_ICONV_H
#define FOLIVANE_MINI_ICONV_H

#include <errno.h>
#include <stddef.h>
#include <string.h>

typedef void *iconv_t;

enum { folivane_iconv_utf8_to_utf16le = 1, folivane_iconv_utf16le_to_utf8 = 2 };

static inline int folivane_iconv_is_utf8(const char *name)
{
    return _stricmp(name, "UTF-8") == 0 || _stricmp(name, "UTF8") == 0;
}

static inline int folivane_iconv_is_utf16le(const char *name)
{
    return _stricmp(name, "UTF-16LE") == 0 || _stricmp(name, "UTF16LE") == 0;
}

static inline iconv_t iconv_open(const char *to_code, const char *from_code)
{
    if (folivane_iconv_is_utf16le(to_code) && folivane_iconv_is_utf8(from_code))
        return (iconv_t)(size_t)folivane_iconv_utf8_to_utf16le;
    if (folivane_iconv_is_utf8(to_code) && folivane_iconv_is_utf16le(from_code))
        return (iconv_t)(size_t)folivane_iconv_utf16le_to_utf8;
    errno = EINVAL;
    return (iconv_t)-1;
}

static inline int iconv_close(iconv_t cd)
{
    (void)cd;
    return 0;
}

/* One code point from UTF-8: its length in bytes, 0 if the input ends inside it, -1 if the bytes
 * are not UTF-8 (overlong forms, surrogates and values above U+10FFFF included). */
static inline int folivane_iconv_decode_utf8(const unsigned char *in, size_t left, unsigned long *cp)
{
    unsigned char b = in[0];
    int length;
    unsigned long value, minimum;
    if (b < 0x80) {
        *cp = b;
        return 1;
    }
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2, value = b & 0x1F, minimum = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3, value = b & 0x0F, minimum = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4, value = b & 0x07, minimum = 0x10000;
    } else {
        return -1;
    }
    for (int i = 1; i < length; ++i) {
        if ((size_t)i >= left)
            return 0;
        if ((in[i] & 0xC0) != 0x80)
            return -1;
        value = (value << 6) | (in[i] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return -1;
    *cp = value;
    return length;
}

static inline size_t folivane_iconv_to_utf16le(char **inbuf, size_t *inleft, char **outbuf, size_t *outleft)
{
    while (*inleft > 0) {
        unsigned long cp;
        const int used = folivane_iconv_decode_utf8((const unsigned char *)*inbuf, *inleft, &cp);
        if (used <= 0) {
            errno = used == 0 ? EINVAL : EILSEQ;
            return (size_t)-1;
        }
        unsigned char *out = (unsigned char *)*outbuf;
        const size_t needed = cp >= 0x10000 ? 4 : 2;
        if (*outleft < needed) {
            errno = E2BIG;
            return (size_t)-1;
        }
        if (cp >= 0x10000) {
            const unsigned long high = 0xD800 + ((cp - 0x10000) >> 10);
            const unsigned long low = 0xDC00 + ((cp - 0x10000) & 0x3FF);
            out[0] = (unsigned char)(high & 0xFF), out[1] = (unsigned char)(high >> 8);
            out[2] = (unsigned char)(low & 0xFF), out[3] = (unsigned char)(low >> 8);
        } else {
            out[0] = (unsigned char)(cp & 0xFF), out[1] = (unsigned char)(cp >> 8);
        }
        *inbuf += used, *inleft -= (size_t)used;
        *outbuf += needed, *outleft -= needed;
    }
    return 0;
}

static inline size_t folivane_iconv_to_utf8(char **inbuf, size_t *inleft, char **outbuf, size_t *outleft)
{
    while (*inleft > 0) {
        const unsigned char *in = (const unsigned char *)*inbuf;
        if (*inleft < 2) {
            errno = EINVAL;
            return (size_t)-1;
        }
        unsigned long cp = in[0] | ((unsigned long)in[1] << 8);
        size_t used = 2;
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
            errno = EILSEQ;
            return (size_t)-1;
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (*inleft < 4) {
                errno = EINVAL;
                return (size_t)-1;
            }
            const unsigned long low = in[2] | ((unsigned long)in[3] << 8);
            if (low < 0xDC00 || low > 0xDFFF) {
                errno = EILSEQ;
                return (size_t)-1;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            used = 4;
        }
        const size_t needed = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (*outleft < needed) {
            errno = E2BIG;
            return (size_t)-1;
        }
        unsigned char *out = (unsigned char *)*outbuf;
        if (needed == 1) {
            out[0] = (unsigned char)cp;
        } else if (needed == 2) {
            out[0] = (unsigned char)(0xC0 | (cp >> 6));
            out[1] = (unsigned char)(0x80 | (cp & 0x3F));
        } else if (needed == 3) {
            out[0] = (unsigned char)(0xE0 | (cp >> 12));
            out[1] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            out[2] = (unsigned char)(0x80 | (cp & 0x3F));
        } else {
            out[0] = (unsigned char)(0xF0 | (cp >> 18));
            out[1] = (unsigned char)(0x80 | ((cp >> 12) & 0x3F));
            out[2] = (unsigned char)(0x80 | ((cp >> 6) & 0x3F));
            out[3] = (unsigned char)(0x80 | (cp & 0x3F));
        }
        *inbuf += used, *inleft -= used;
        *outbuf += needed, *outleft -= needed;
    }
    return 0;
}

static inline size_t iconv(iconv_t cd, char **inbuf, size_t *inleft, char **outbuf, size_t *outleft)
{
    /* Neither direction keeps a shift state, so a reset or a flush has nothing to do. */
    if (inbuf == NULL || *inbuf == NULL)
        return 0;
    switch ((size_t)cd) {
    case folivane_iconv_utf8_to_utf16le:
        return folivane_iconv_to_utf16le(inbuf, inleft, outbuf, outleft);
    case folivane_iconv_utf16le_to_utf8:
        return folivane_iconv_to_utf8(inbuf, inleft, outbuf, outleft);
    default:
        errno = EBADF;
        return (size_t)-1;
    }
}

#endif
