/*
 * Measures the ink frame of a run of pictures using two bitmaps in turn. The caller calls Next,
 * loads a picture into the bitmap it returns, then calls Measure, for each picture in order, and
 * calls Widen at the end. The worker measures pictures in the order they were handed over and
 * merges each ink box into x1_ to y9_. Only the measuring code writes these fields. If the thread
 * cannot start, Measure measures the picture on the calling thread.
 */
#include "pipeline/InkFrameAside.h"

#include <system_error>

#include "pipeline/GlyphPipeline.h"
#include "toolkit/mq3sys.h"

InkFrameAside::InkFrameAside()
{
    // Without the thread each picture is measured when it is handed over.
    try {
        worker_ = std::thread([this] { Work(); });
    } catch (const std::system_error&) {
    }
}

InkFrameAside::~InkFrameAside()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // stop_ is set under the lock so the waiting worker sees it when woken.
        stop_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

void InkFrameAside::MeasureOne(const TBitmap32& Bmp)
{
    int left = 0, top = 0, width = 0, height = 0;
    GetInkBox(Bmp, left, top, width, height);
    x1_ = VarMinOf(x1_, left);
    x9_ = VarMaxOf(x9_, left + width);
    y1_ = VarMinOf(y1_, top);
    y9_ = VarMaxOf(y9_, top + height);
}

TBitmap32& InkFrameAside::Next()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Slot handed_ % 2 last held picture handed_ - 2. For example, with handed_ = 3 and measured_
    // = 1 this waits until picture 1 is measured.
    changed_.wait(lock, [&] { return measured_ + 2 > handed_; });
    return pictures_[handed_ % 2];
}

void InkFrameAside::Measure()
{
    if (!worker_.joinable()) {
        MeasureOne(pictures_[handed_ % 2]);
        ++handed_;
        ++measured_;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++handed_;
    }
    changed_.notify_all();
}

void InkFrameAside::Widen(int& X1, int& Y1, int& X9, int& Y9)
{
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return measured_ == handed_; });
    X1 = VarMinOf(X1, x1_);
    X9 = VarMaxOf(X9, x9_);
    Y1 = VarMinOf(Y1, y1_);
    Y9 = VarMaxOf(Y9, y9_);
}

void InkFrameAside::Work()
{
    for (;;) {
        size_t k;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || measured_ < handed_; });
            if (stop_)
                return;
            // The slot is read outside the lock; Next keeps the caller off it until measured_ is
            // raised.
            k = measured_;
        }
        MeasureOne(pictures_[k % 2]);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++measured_;
        }
        changed_.notify_all();
    }
}
