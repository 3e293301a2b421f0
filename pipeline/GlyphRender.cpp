// The picture stage: every glyph of the table drawn into a 256 x 256 picture.
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/GlyphPipeline.h"
#include "platform/CodePage.h"
#include "toolkit/mq3sys.h"

namespace {

constexpr int kPicSize = 256;
const char* const kNoDrawing = "<nil>";

// A picture name from the table becomes part of a file name; it must stay a
// plain name inside the picture folder. Checked by character, since a GBK
// trail byte may equal "\" or "|". An empty name or one with a leading dot
// would make a hidden file here, which the delete step and the frame check
// never see.
bool IsPlainFileName(const std::string& Name)
{
    if (Name.empty() || Name[0] == '.' || Name.find("..") != std::string::npos)
        return false;
    for (char16_t ch : AnsiToWide(Name)) {
        if (ch < 0x20 || ch == 0x7F)
            return false;
        switch (ch) {
        case u'\\': case u'/': case u':': case u'*': case u'?':
        case u'"': case u'<': case u'>': case u'|':
            return false;
        default:
            break;
        }
    }
    return true;
}

} // namespace

void PrepareBitmap32(TBitmap32& Bmp, int ClearIt)
{
    Bmp.PenColor = 0xFF000000;
    Bmp.Canvas.BrushStyle = bsClear;
    Bmp.Canvas.PenStyle = psSolid;
    Bmp.Canvas.PenColor = 0x000000;   // clBlack
    Bmp.Canvas.PenWidth = 1;
    if (ClearIt == 1)
        Bmp.Clear(0xFFFFFFFF);
}

void ResetBitmap32(TBitmap32& Bmp, int W, int H)
{
    Bmp.SetSize(W < 0 ? 0 : W, H < 0 ? 0 : H);
    PrepareBitmap32(Bmp, 1);
}

namespace {

// Draws the pictures of a list of glyphs on a second thread, a few ahead of
// the caller, who takes them in order: drawing a glyph costs about as much
// as writing its file, so the two overlap. Only this thread draws text while
// it runs.
class DrawAhead {
public:
    DrawAhead(const std::vector<const TTtfGSgn*>& Glyphs, const std::string& FontName, int Size, int X0, int Y0)
        : glyphs_(Glyphs), x0_(X0), y0_(Y0)
    {
        for (TBitmap32& b : slots_) {
            ResetBitmap32(b, kPicSize, kPicSize);
            b.Font.Name = FontName;
            b.Font.Size = Size;
        }
        if (!glyphs_.empty())
            worker_ = std::thread([this] { Run(); });
    }

    ~DrawAhead()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (worker_.joinable())
            worker_.join();
    }

    // The picture of glyph J (taken in order, each once), valid until the
    // next call.
    const TBitmap32& Take(size_t J)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        taken_ = J;   // pictures before J are done with
        changed_.notify_all();
        changed_.wait(lock, [&] { return drawn_ > J || failure_; });
        if (drawn_ <= J)
            std::rethrow_exception(failure_);
        return slots_[J % kSlots];
    }

private:
    static constexpr size_t kSlots = 4;

    void Run()
    {
        try {
            for (size_t j = 0; j < glyphs_.size(); ++j) {
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    // The slot is free once the caller has moved past the
                    // picture drawn in it before.
                    changed_.wait(lock, [&] { return stop_ || j < taken_ + kSlots; });
                    if (stop_)
                        return;
                }
                TBitmap32& b = slots_[j % kSlots];
                // The fourth byte of a saved picture is 0 throughout.
                b.Clear(0x00FFFFFF);
                b.Textout(x0_, y0_, glyphs_[j]->Text);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    drawn_ = j + 1;
                }
                changed_.notify_all();
            }
        } catch (...) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                failure_ = std::current_exception();
            }
            changed_.notify_all();
        }
    }

    const std::vector<const TTtfGSgn*>& glyphs_;
    const int x0_, y0_;
    TBitmap32 slots_[kSlots];
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t drawn_ = 0;
    size_t taken_ = 0;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread worker_;
};

} // namespace

void RenderGlyphPics(const std::string& PicDir, const std::string& FontName, TMemo& Memo)
{
    TStringList table;
    LoadListFile(SysEnv.AppDir + "tool\\kq2012gdat.dat", table, 1);

    const int x0 = GetSysSettingInt("q_x0");
    const int y0 = GetSysSettingInt("q_y0");
    const int size = GetSysSettingInt("q_size");

    std::vector<TTtfGSgn> signs;
    signs.reserve(static_cast<size_t>(table.Count()));
    std::vector<const TTtfGSgn*> drawn;
    for (int i = 0; i < table.Count(); ++i)
        signs.push_back(ParseGlyphSign(table[i]));
    for (const TTtfGSgn& g : signs)
        if (g.Text != kNoDrawing && IsPlainFileName(g.PicName))
            drawn.push_back(&g);

    {
        DrawAhead pictures(drawn, FontName, size, x0, y0);
        size_t next = 0;
        for (const TTtfGSgn& g : signs) {
            LogToMemo(g.GlyphName + "," + g.Text, 100, Memo);
            if (g.Text == kNoDrawing)
                continue;
            if (!IsPlainFileName(g.PicName)) {
                LogToMemo("skip glyph " + g.IndexText + " " + g.GlyphName + ": picture name \"" + g.PicName +
                              "\" is not a plain file name",
                          -1, Memo);
                continue;
            }
            SaveGraphicFile(PicDir + g.PicName + ".bmp", pictures.Take(next++));
        }
    }

    CheckPicFrame(PicDir, Memo);
}
