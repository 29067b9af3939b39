#pragma once
// One still frame of a video file, through FFmpeg: the frame shown 1.5
// seconds into the first video stream (attached cover pictures are not
// video), as 24-bit rows at the stream's size.
//
// Only the local file itself is read: FFmpeg may use the "file" protocol
// alone, the container is chosen from the file's content (never its name),
// and containers that open further files or the network (playlists,
// concatenation lists, image sequences, stream descriptions) are refused.
// FFmpeg's log is silenced.
//
// Failure returns false and leaves the picture untouched: no video stream, a
// stream shorter than 1.5 seconds, a frame whose size differs from the
// stream's, a size beyond the picture limits, any decoding error.
#include "imagelib/TDibImg.h"

#include <string>

namespace BrvImgUt {

class VideoFrameGrabber {
  public:
    static constexpr int kGrabMilliseconds = 1500;
    // Decoding stops after this many frames past the seek point, so that a
    // stream with broken time stamps cannot keep the reader busy for long.
    static constexpr int kMaxFramesDecoded = 10000;
    // Bytes of the file's start that decide its container.
    static constexpr int kProbeBytes = 1 << 20;

    static bool Grab(const std::string& path, TDibImg& pic);
};

} // namespace BrvImgUt
