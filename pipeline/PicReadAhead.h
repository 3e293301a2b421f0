#pragma once
// The ink boxes of a folder's pictures, read on a helper thread while the
// caller lists the folder: the listing looks at every entry of the folder,
// which the reading of the pictures need not wait for.
#include <atomic>
#include <string>
#include <thread>
#include <unordered_map>

struct PicInkBox {
    int Left, Top, Width, Height;
    bool Ink;   // false for a blank picture, whose box is 0, 0, 1, 1
};

class PicReadAhead {
public:
    // Starts reading the pictures of the folder Dir (ending in "\") that are
    // plain files named *.bmp, in the folder's own order.
    explicit PicReadAhead(const std::string& Dir);
    ~PicReadAhead() { Stop(); }
    PicReadAhead(const PicReadAhead&) = delete;
    PicReadAhead& operator=(const PicReadAhead&) = delete;

    // Ends the reading after the picture at hand; what was read stays.
    void Stop();
    // After Stop: the ink box of the picture Dir + Name as GetPictureInkBox
    // gives it, when the helper has read it.
    bool Find(const std::string& Name, PicInkBox& Box) const;

private:
    void Read();

    std::string dir_;
    std::atomic<bool> stop_{false};
    std::unordered_map<std::string, PicInkBox> boxes_;
    std::thread thread_;
};
