#include "pipeline/GlyphDrawAhead.h"

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "pipeline/GlyphPipeline.h"
#include "platform/BmpFile.h"

namespace {

// Enough workers to keep drawing ahead of one writer, leaving a core to it.
size_t WorkerCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp<size_t>(cores > 1 ? cores - 1 : 1, 1, 4);
}

} // namespace

GlyphDrawAhead::GlyphDrawAhead(std::vector<std::string> Texts, const std::string& FontName, int Size, int X0, int Y0,
                               int Side)
    : texts_(std::move(Texts)), x0_(X0), y0_(Y0)
{
    const size_t workers = texts_.empty() ? 0 : WorkerCount();
    // Room for the workers to draw on while a save waits for the disk.
    slots_.resize(std::max<size_t>(1, 4 * workers));
    for (Slot& s : slots_) {
        ResetBitmap32(s.picture, Side, Side);
        s.picture.Font.Name = FontName;
        s.picture.Font.Size = Size;
    }
    // Without a worker the caller draws each picture when it takes it.
    try {
        for (size_t i = 0; i < workers; ++i)
            workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
    }
}

GlyphDrawAhead::~GlyphDrawAhead()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    workFree_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void GlyphDrawAhead::Draw(size_t J, Slot& S)
{
    try {
        // The fourth byte of a saved picture is 0 throughout.
        S.picture.Clear(0x00FFFFFF);
        S.picture.Textout(x0_, y0_, texts_[J], &S.report);
        S.packed = S.picture.Width() > kLargestGreyPicture;
        if (S.packed)
            PackInkBits(S.picture, S.bits);
        S.failure = nullptr;
    } catch (...) {
        S.failure = std::current_exception();
    }
}

// A slot is free once the caller has moved past its picture and that
// picture is drawn (the caller may skip pictures).
bool GlyphDrawAhead::CanStartNext() const
{
    const size_t room = slots_.size();
    return next_ < texts_.size() && next_ < released_ + room &&
           (next_ < room || slots_[next_ % room].drawn == next_ - room + 1);
}

void GlyphDrawAhead::Work()
{
    const size_t room = slots_.size();
    for (;;) {
        size_t j;
        bool more;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            workFree_.wait(lock, [&] { return stop_ || next_ >= texts_.size() || CanStartNext(); });
            if (stop_ || next_ >= texts_.size())
                return;
            j = next_++;
            more = CanStartNext();
        }
        if (more)
            workFree_.notify_one();
        Slot& s = slots_[j % room];
        Draw(j, s);
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            s.drawn = j + 1;
            wake = awaited_ == j + 1;
            more = CanStartNext();
        }
        if (wake)
            pictureDone_.notify_one();
        if (more)
            workFree_.notify_one();
    }
}

const TBitmap32& GlyphDrawAhead::Take(size_t J, TTextReport* Report, const std::vector<uint8_t>** Bits)
{
    if (J >= texts_.size())
        throw std::out_of_range("no picture " + std::to_string(J) + " to take");
    Slot& s = slots_[J % slots_.size()];
    if (workers_.empty()) {
        Draw(J, s);
    } else {
        bool more;
        std::unique_lock<std::mutex> lock(mutex_);
        released_ = J;
        more = CanStartNext();
        if (more) {
            lock.unlock();
            workFree_.notify_one();
            lock.lock();
        }
        awaited_ = J + 1;
        pictureDone_.wait(lock, [&] { return s.drawn == J + 1; });
        awaited_ = 0;
    }
    if (s.failure)
        std::rethrow_exception(s.failure);
    if (Report)
        *Report = s.report;
    if (Bits)
        *Bits = s.packed ? &s.bits : nullptr;
    return s.picture;
}
