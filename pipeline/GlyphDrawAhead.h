#pragma once
// The pictures of the picture stage, drawn on worker threads a few glyphs
// ahead of the caller, who takes them in table order: drawing a glyph costs
// more than writing its file, so the drawing of several overlaps the saving.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/GR32.h"

// Pictures up to this side keep their grey in 32 bits a pixel; larger ones
// are saved as two-colour bitmaps, which the tracer reads as it would
// threshold the grey (a 1024-pixel picture: 128 KiB instead of 4 MiB).
constexpr int kLargestGreyPicture = 256;

class GlyphDrawAhead {
public:
    // Texts[j] is drawn at (X0, Y0) into a Side x Side picture cleared to
    // white with a zero fourth byte, the font FontName of the given size.
    GlyphDrawAhead(std::vector<std::string> Texts, const std::string& FontName, int Size, int X0, int Y0,
                   int Side = 256);
    // Stops the workers; pictures not taken are dropped.
    ~GlyphDrawAhead();
    GlyphDrawAhead(const GlyphDrawAhead&) = delete;
    GlyphDrawAhead& operator=(const GlyphDrawAhead&) = delete;

    // The picture of Texts[J], valid until the next call. J grows from call
    // to call; pictures skipped are dropped. A failure to draw it is raised
    // here, when the caller reaches that picture. Report, when given,
    // receives what the drawing found; Bits, when given, the rows of the
    // two-colour file for a picture larger than kLargestGreyPicture (packed
    // on the worker), else null.
    const TBitmap32& Take(size_t J, TTextReport* Report = nullptr, const std::vector<uint8_t>** Bits = nullptr);

private:
    struct Slot {
        TBitmap32 picture;
        TTextReport report;
        std::vector<uint8_t> bits;
        bool packed = false;
        size_t drawn = 0;   // 1 + the index of the text drawn in it, 0 before any
        std::exception_ptr failure;
    };

    void Work();
    void Draw(size_t J, Slot& S);
    // Whether a worker may take up text next_ now; under the lock.
    bool CanStartNext() const;

    const std::vector<std::string> texts_;
    const int x0_, y0_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    // Each side is woken only when the other has something for it.
    std::condition_variable workFree_;
    std::condition_variable pictureDone_;
    size_t next_ = 0;       // the next text that a worker takes up
    size_t released_ = 0;   // every picture before it is done with
    size_t awaited_ = 0;    // 1 + the picture the caller waits for, 0 when none
    bool stop_ = false;
    std::vector<std::thread> workers_;
};
