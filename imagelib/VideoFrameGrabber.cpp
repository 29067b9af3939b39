#include "imagelib/VideoFrameGrabber.h"

#include "imagelib/FileReader.h"
#include "imagelib/TImgIO.h"
#include "platform/CheckedMath.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace BrvImgUt {

namespace {

// Containers that read other files or the network, or run scripts.
constexpr std::string_view kRefusedFormats[] = {
    "hls", "applehttp",          "dash", "concat",   "image2",      "imf",   "sdp",   "rtsp",
    "rtp", "webm_dash_manifest", "tee",  "avisynth", "vapoursynth", "lavfi", "bluray"};

struct FormatDeleter {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};
struct CodecDeleter {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameDeleter {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketDeleter {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct DictDeleter {
    void operator()(AVDictionary* dict) const { av_dict_free(&dict); }
};
struct ScaleDeleter {
    void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

bool Refused(const AVInputFormat* format) {
    if (format->flags & AVFMT_NOFILE) return true;
    // A demuxer may carry several names separated by commas.
    const std::string_view names(format->name);
    std::size_t start = 0;
    while (start <= names.size()) {
        const std::size_t comma = std::min(names.find(',', start), names.size());
        const std::string_view name = names.substr(start, comma - start);
        if (std::find(std::begin(kRefusedFormats), std::end(kRefusedFormats), name) !=
            std::end(kRefusedFormats))
            return true;
        start = comma + 1;
    }
    return false;
}

// The container by the file's content alone: the name has no say, so a file
// cannot pass itself off as an image sequence or a playlist by its name.
const AVInputFormat* ProbeContent(FileReader& file) {
    const std::size_t size = std::size_t(std::min<std::int64_t>(file.Size(), VideoFrameGrabber::kProbeBytes));
    if (size == 0) return nullptr;
    std::vector<unsigned char> buffer(size + AVPROBE_PADDING_SIZE, 0);
    if (!file.Read(buffer.data(), size)) return nullptr;
    AVProbeData probe{};
    probe.filename = "";
    probe.buf = buffer.data();
    probe.buf_size = int(size);
    int score = 0;
    const AVInputFormat* format = av_probe_input_format2(&probe, 1, &score);
    return format && !Refused(format) ? format : nullptr;
}

// The container is the file open in `file`, reached through its descriptor:
// what FFmpeg opens is the regular file the link rule let the program open
// (FileReader), not whatever the name leads to by the time it looks.
std::unique_ptr<AVFormatContext, FormatDeleter> OpenContainer(const FileReader& file,
                                                              const AVInputFormat* format) {
    AVDictionary* rawOptions = nullptr;
    av_dict_set(&rawOptions, "protocol_whitelist", "file", 0);
    av_dict_set(&rawOptions, "format_whitelist", format->name, 0);
    av_dict_set(&rawOptions, "enable_drefs", "0", 0);
    std::unique_ptr<AVDictionary, DictDeleter> options(rawOptions);
    AVFormatContext* ctx = avformat_alloc_context();
    if (!ctx) return nullptr;
    // "file:" keeps the name from being taken for another protocol.
    const std::string url = "file:/proc/self/fd/" + std::to_string(::fileno(file.Handle()));
    rawOptions = options.release();
    const int opened = avformat_open_input(&ctx, url.c_str(), format, &rawOptions);
    options.reset(rawOptions);
    if (opened < 0) return nullptr; // avformat_open_input frees ctx on failure
    std::unique_ptr<AVFormatContext, FormatDeleter> container(ctx);
    if (avformat_find_stream_info(ctx, nullptr) < 0) return nullptr;
    return container;
}

int FirstVideoStream(const AVFormatContext* ctx) {
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        const AVStream* stream = ctx->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

std::unique_ptr<AVCodecContext, CodecDeleter> OpenDecoder(const AVStream* stream) {
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec) return nullptr;
    std::unique_ptr<AVCodecContext, CodecDeleter> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0) return nullptr;
    decoder->thread_count = 1;
    if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
    return decoder;
}

// Picks the frame shown at the target time from the decoded frames in order.
class FramePicker {
  public:
    FramePicker(std::int64_t target, std::int64_t defaultDuration)
        : target_(target), defaultDuration_(defaultDuration) {}

    // True once the answer is known (the picked frame or none).
    bool Offer(FramePtr& frame) {
        const std::int64_t pts =
            frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
        if (pts == AV_NOPTS_VALUE) return false;
        if (pts <= target_) {
            kept_ = std::move(frame);
            keptEnd_ = pts + (kept_->pkt_duration > 0 ? kept_->pkt_duration : defaultDuration_);
            return false;
        }
        // The first frame after the target: the one before it is on screen.
        if (!kept_) kept_ = std::move(frame);
        done_ = true;
        return true;
    }
    // At the end of the stream the last frame counts only while it still shows at the target.
    void Finish() {
        if (!done_ && kept_ && keptEnd_ <= target_) kept_.reset();
        done_ = true;
    }
    AVFrame* Picked() const { return done_ ? kept_.get() : nullptr; }

  private:
    std::int64_t target_;
    std::int64_t defaultDuration_;
    FramePtr kept_;
    std::int64_t keptEnd_ = 0;
    bool done_ = false;
};

// Drains the frames the decoder has ready; true once the picker has its answer.
bool Drain(AVCodecContext* decoder, FramePicker& picker, int& decoded) {
    for (;;) {
        FramePtr frame(av_frame_alloc());
        if (!frame) return true;
        const int got = avcodec_receive_frame(decoder, frame.get());
        if (got < 0) return got != AVERROR(EAGAIN);
        if (picker.Offer(frame) || ++decoded > VideoFrameGrabber::kMaxFramesDecoded) return true;
    }
}

bool DecodeAt(AVFormatContext* ctx, int index, AVCodecContext* decoder, FramePicker& picker) {
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    if (!packet) return false;
    int decoded = 0;
    while (av_read_frame(ctx, packet.get()) >= 0) {
        const bool ours = packet->stream_index == index;
        const int sent = ours ? avcodec_send_packet(decoder, packet.get()) : 0;
        av_packet_unref(packet.get());
        if (sent < 0 && sent != AVERROR(EAGAIN)) continue; // a damaged packet: try the next
        if (ours && Drain(decoder, picker, decoded)) {
            picker.Finish();
            return picker.Picked() != nullptr;
        }
    }
    avcodec_send_packet(decoder, nullptr);
    Drain(decoder, picker, decoded);
    picker.Finish();
    return picker.Picked() != nullptr;
}

bool ToPicture(const AVFrame* frame, TDibImg& pic) {
    const int w = frame->width, h = frame->height;
    std::unique_ptr<SwsContext, ScaleDeleter> scale(
        sws_getContext(w, h, AVPixelFormat(frame->format), w, h, AV_PIX_FMT_BGR24,
                       SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
    if (!scale) return false;
    const int rowBytes = (w * 3 + 31) & ~31;
    std::vector<std::uint8_t> rows(std::size_t(rowBytes) * std::size_t(h) + 64);
    std::uint8_t* destination[4] = {rows.data(), nullptr, nullptr, nullptr};
    const int strides[4] = {rowBytes, 0, 0, 0};
    if (sws_scale(scale.get(), frame->data, frame->linesize, 0, h, destination, strides) != h) return false;
    if (!pic.Create(w, h, 0, 0)) return false;
    for (int y = 0; y < h; ++y)
        std::memcpy(pic.PixelAt(0, y), &rows[std::size_t(y) * rowBytes], std::size_t(w) * 3);
    return true;
}

} // namespace

bool VideoFrameGrabber::Grab(const std::string& path, TDibImg& pic) {
    av_log_set_level(AV_LOG_QUIET);
    FileReader file;
    if (!file.Open(path)) return false;
    const AVInputFormat* format = ProbeContent(file);
    if (!format) return false;
    auto container = OpenContainer(file, format);
    if (!container) return false;
    file.Close();
    const int index = FirstVideoStream(container.get());
    if (index < 0) return false;
    const AVStream* stream = container->streams[index];
    const int width = stream->codecpar->width, height = stream->codecpar->height;
    if (width < 1 || height < 1 || width > TDibImg::kMaxDimension || height > TDibImg::kMaxDimension ||
        !SizeFits(width, height, 3, TDibImg::kMaxBytes))
        return false;
    auto decoder = OpenDecoder(stream);
    if (!decoder) return false;

    const AVRational millisecond{1, 1000};
    const std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const std::int64_t target = start + av_rescale_q(kGrabMilliseconds, millisecond, stream->time_base);
    AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    const std::int64_t frameDuration = rate.num > 0 ? av_rescale_q(1, av_inv_q(rate), stream->time_base) : 0;
    // Land on the key frame at or before the target; a container that cannot
    // seek is read from its start.
    if (av_seek_frame(container.get(), index, target, AVSEEK_FLAG_BACKWARD) >= 0)
        avcodec_flush_buffers(decoder.get());

    FramePicker picker(target, frameDuration);
    if (!DecodeAt(container.get(), index, decoder.get(), picker)) return false;
    const AVFrame* frame = picker.Picked();
    if (frame->width != width || frame->height != height) return false;
    return ToPicture(frame, pic);
}

bool TImgIO::GrabVideoFrame(const std::string& path) {
    return DecodeIntoCurrent([&](TDibImg& pic) { return VideoFrameGrabber::Grab(path, pic); });
}

} // namespace BrvImgUt
