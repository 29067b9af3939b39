/*
 * Builds small video or sound files on disk, so that a test can tell which moment of a clip a
 * grabber returned. MakeClip opens a muxer, adds the streams a ClipRecipe asks for, then makes raw
 * frames one by one and passes them through their encoder into the file. FrameColor serves both
 * sides: the clip is painted with it and a test compares against it. Streams have to exist before
 * the header is written, and the encoders have to be drained before the trailer.
 */
#pragma once
// Short test clips made with FFmpeg's own encoders and muxers: every frame of
// a clip is one flat colour that tells its number, so a grabbed frame shows
// which one it is.
#include "ImgTestSupport.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <string>
#include <vector>

namespace VideoFixtures {

struct ClipRecipe {
    int width = 64;
    int height = 48;
    // Must be above zero, as MakeClip divides by it; a rate that divides 8000 keeps sound and
    // picture equally long.
    int fps = 10;
    int frames = 20; // 2 seconds at 10 frames a second
    const char* videoCodec = "ffv1";
    const char* container = "matroska";
    bool video = true;
    bool audio = false;
    bool audioFirst = false; // the audio stream comes before the video stream
};

// Frame 15 gives 151, 125, 105. Past frame 26 the first channel wraps modulo 256, and past frame
// 32 the second does too, so frame 37 gives 93, 227, 91; neighbouring frames still differ clearly.
inline ImgTest::Bgr FrameColor(int i) {
    return {std::uint8_t(16 + i * 9), std::uint8_t(230 - i * 7), std::uint8_t(60 + (i * 13) % 150)};
}

namespace detail {

// The stream belongs to the format context and goes with it; the encoder is a separate allocation
// that MakeClip frees.
struct Stream {
    AVStream* stream = nullptr;
    AVCodecContext* encoder = nullptr;
};

inline bool AddVideo(AVFormatContext* oc, const ClipRecipe& s, Stream& out) {
    const AVCodec* codec = avcodec_find_encoder_by_name(s.videoCodec);
    if (!codec) return false;
    out.stream = avformat_new_stream(oc, nullptr);
    out.encoder = avcodec_alloc_context3(codec);
    if (!out.stream || !out.encoder) return false;
    out.encoder->width = s.width;
    out.encoder->height = s.height;
    out.encoder->time_base = AVRational{1, s.fps};
    out.encoder->framerate = AVRational{s.fps, 1};
    out.encoder->gop_size = 5;
    out.encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    if (codec->pix_fmts)
        for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
            if (*f == AV_PIX_FMT_BGR0)
                out.encoder->pix_fmt = AV_PIX_FMT_BGR0; // lossless colours where offered
    // Such containers keep the codec's setup data in their own header, so the encoder has to know
    // before it is opened.
    if (oc->oformat->flags & AVFMT_GLOBALHEADER) out.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(out.encoder, codec, nullptr) < 0) return false;
    out.stream->time_base = out.encoder->time_base;
    // Copied after the open, because opening may fill in parameters and setup data that the muxer
    // needs for its header.
    return avcodec_parameters_from_context(out.stream->codecpar, out.encoder) >= 0;
}

inline bool AddAudio(AVFormatContext* oc, Stream& out) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
    if (!codec) return false;
    out.stream = avformat_new_stream(oc, nullptr);
    out.encoder = avcodec_alloc_context3(codec);
    if (!out.stream || !out.encoder) return false;
    out.encoder->sample_rate = 8000;
    out.encoder->sample_fmt = AV_SAMPLE_FMT_S16;
    av_channel_layout_default(&out.encoder->ch_layout, 1);
    out.encoder->time_base = AVRational{1, 8000};
    if (avcodec_open2(out.encoder, codec, nullptr) < 0) return false;
    out.stream->time_base = out.encoder->time_base;
    return avcodec_parameters_from_context(out.stream->codecpar, out.encoder) >= 0;
}

// Feeds one frame and writes whatever packets are ready, which may be none while the encoder holds
// frames back. A null frame starts the drain that brings out the rest.
inline bool Send(AVFormatContext* oc, Stream& s, AVFrame* frame) {
    if (avcodec_send_frame(s.encoder, frame) < 0) return false;
    AVPacket* packet = av_packet_alloc();
    bool ok = true;
    while (avcodec_receive_packet(s.encoder, packet) >= 0) {
        // Writing the header may have changed the stream's time base. With 1/1000 there, frame 15
        // at 10 frames a second goes from 15 to 1500.
        av_packet_rescale_ts(packet, s.encoder->time_base, s.stream->time_base);
        packet->stream_index = s.stream->index;
        // The muxer takes over the packet's data and leaves it blank for the next round; a failed
        // write is remembered while the loop goes on draining.
        ok = av_interleaved_write_frame(oc, packet) >= 0 && ok;
    }
    av_packet_free(&packet);
    return ok;
}

inline AVFrame* VideoFrame(const Stream& s, const ClipRecipe& recipe, int i) {
    AVFrame* frame = av_frame_alloc();
    frame->format = s.encoder->pix_fmt;
    frame->width = recipe.width;
    frame->height = recipe.height;
    av_frame_get_buffer(frame, 0);
    std::vector<std::uint8_t> bgr(std::size_t(recipe.width) * std::size_t(recipe.height) * 3);
    const ImgTest::Bgr c = FrameColor(i);
    for (std::size_t p = 0; p < bgr.size(); p += 3) {
        bgr[p] = c.b;
        bgr[p + 1] = c.g;
        bgr[p + 2] = c.r;
    }
    // Source and target sizes are equal, so this converts the pixel format without resizing.
    SwsContext* scale =
        sws_getContext(recipe.width, recipe.height, AV_PIX_FMT_BGR24, recipe.width, recipe.height,
                       s.encoder->pix_fmt, SWS_POINT, nullptr, nullptr, nullptr);
    const std::uint8_t* source[1] = {bgr.data()};
    const int strides[1] = {recipe.width * 3};
    sws_scale(scale, source, strides, 0, recipe.height, frame->data, frame->linesize);
    sws_freeContext(scale);
    // Counted in the encoder's time base of 1/fps, so the frame number is the timestamp.
    frame->pts = i;
    return frame;
}

// A sawtooth of 40 samples, from -10000 up to 9500. Its phase comes from the absolute sample
// number, so it runs on unbroken from one frame to the next. The caller frees the frame.
inline AVFrame* AudioFrame(const Stream& s, std::int64_t firstSample, int samples) {
    AVFrame* frame = av_frame_alloc();
    frame->format = s.encoder->sample_fmt;
    av_channel_layout_copy(&frame->ch_layout, &s.encoder->ch_layout);
    frame->sample_rate = s.encoder->sample_rate;
    frame->nb_samples = samples;
    av_frame_get_buffer(frame, 0);
    auto* data = reinterpret_cast<std::int16_t*>(frame->data[0]);
    for (int k = 0; k < samples; ++k)
        data[k] = std::int16_t(((firstSample + k) % 40) * 500 - 10000);
    frame->pts = firstSample;
    return frame;
}

} // namespace detail

// Writes the clip; false when this FFmpeg lacks the encoder or muxer.
inline bool MakeClip(const std::string& path, const ClipRecipe& recipe) {
    AVFormatContext* oc = nullptr;
    if (avformat_alloc_output_context2(&oc, nullptr, recipe.container, path.c_str()) < 0 || !oc) return false;
    // Both start null, so freeing the encoder of a stream that was never added does nothing.
    detail::Stream video, audio;
    bool ok = true;
    // Streams are numbered in the order they are added, which is how audioFirst puts the sound at
    // index 0.
    if (recipe.audio && recipe.audioFirst) ok = detail::AddAudio(oc, audio);
    if (ok && recipe.video) ok = detail::AddVideo(oc, recipe, video);
    if (ok && recipe.audio && !recipe.audioFirst) ok = detail::AddAudio(oc, audio);
    ok = ok && avio_open(&oc->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
    ok = ok && avformat_write_header(oc, nullptr) >= 0;
    // One video frame's worth of sound: 800 samples at 10 frames a second, 320 at 25.
    const int audioPerFrame = 8000 / recipe.fps;
    for (int i = 0; ok && i < recipe.frames; ++i) {
        if (recipe.video) {
            AVFrame* frame = detail::VideoFrame(video, recipe, i);
            ok = detail::Send(oc, video, frame);
            av_frame_free(&frame);
        }
        if (ok && recipe.audio) {
            AVFrame* frame = detail::AudioFrame(audio, std::int64_t(i) * audioPerFrame, audioPerFrame);
            ok = detail::Send(oc, audio, frame);
            av_frame_free(&frame);
        }
    }
    if (ok && recipe.video) ok = detail::Send(oc, video, nullptr);
    if (ok && recipe.audio) ok = detail::Send(oc, audio, nullptr);
    if (ok) ok = av_write_trailer(oc) >= 0;
    // The format context doesn't close its output file itself, and pb is still null when an
    // earlier step failed.
    if (oc->pb) avio_closep(&oc->pb);
    avcodec_free_context(&video.encoder);
    avcodec_free_context(&audio.encoder);
    avformat_free_context(oc);
    return ok;
}

} // namespace VideoFixtures
