#pragma once

#include <cstddef>

namespace corvane::pictures {

// The pictures drawn when the program was built (a source corvane-prerender-pictures writes).
struct PrerenderedPicture {
    const char *resource; // the path the program asks for, ":/assets/icons/back.svg"
    int side;             // pixels
    bool alphaOnly;       // side * side alpha bytes of a black picture, else premultiplied ARGB32 words
    std::size_t offset;   // into prerenderedBytes
};

extern const PrerenderedPicture prerenderedPictures[];
extern const int prerenderedPictureCount;
extern const unsigned char *const prerenderedBytes;

} // namespace corvane::pictures
