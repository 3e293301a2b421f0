#pragma once
// The ink frame of a run of pictures, measured on a second thread while the
// caller loads the next picture: the frame check then costs little more
// than reading the files.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

#include "platform/GR32.h"

class InkFrameAside {
public:
    InkFrameAside();
    ~InkFrameAside();
    InkFrameAside(const InkFrameAside&) = delete;
    InkFrameAside& operator=(const InkFrameAside&) = delete;

    // The bitmap to load the next picture into, once the picture that it
    // held before is measured.
    TBitmap32& Next();
    // Hands over the picture loaded into the bitmap that Next gave.
    void Measure();
    // Once every picture handed over is measured: X1, Y1 lowered to the
    // smallest ink Left and Top, X9, Y9 raised to the largest ink right and
    // bottom edges.
    void Widen(int& X1, int& Y1, int& X9, int& Y9);

private:
    void Work();
    void MeasureOne(const TBitmap32& Bmp);

    TBitmap32 pictures_[2];
    int x1_ = 999, y1_ = 999, x9_ = 0, y9_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t handed_ = 0;     // pictures handed over
    size_t measured_ = 0;   // of those, measured
    bool stop_ = false;
    std::thread worker_;
};
