#include "platform/GstMediaPlayer.h"

#include <gst/gst.h>

#include <memory>
#include <mutex>

namespace {

// playbin's flags: audio only, so a file that also holds pictures or
// subtitles never opens a window of its own.
constexpr guint kPlayFlagAudio = 0x2;
// A file that neither plays nor fails within this time is taken as broken.
constexpr GstClockTime kSettleTimeout = 10 * GST_SECOND;
constexpr std::int64_t kNanosPerUnit = 100;

using MessageRef = std::shared_ptr<GstMessage>;

} // namespace

// Runs on GStreamer's streaming threads: every message is taken off the bus
// there (nothing piles up in its queue) and the ones the player cares for
// are handed to the player's own thread. A message for a player that is gone
// is dropped with the queued call.
struct GstBusBridge {
    static GstBusSyncReply OnMessage(GstBus*, GstMessage* message, gpointer data) {
        auto* player = static_cast<GstMediaPlayer*>(data);
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR) {
            MessageRef held(gst_message_ref(message), gst_message_unref);
            const std::uint32_t generation = player->generation;
            QMetaObject::invokeMethod(
                player,
                [player, held, generation] {
                    if (generation == player->generation) player->HandleMessage(held.get());
                },
                Qt::QueuedConnection);
        }
        return GST_BUS_DROP;
    }
};

bool GstMediaPlayer::Available() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] { ready = gst_init_check(nullptr, nullptr, nullptr); });
    return ready;
}

GstMediaPlayer::GstMediaPlayer(const QString& audioSink) : sinkDescription(audioSink) {}

GstMediaPlayer::~GstMediaPlayer() {
    Close();
}

void GstMediaPlayer::Close() {
    if (!pipeline) return;
    // Going to NULL joins the streaming threads, so no bus handler runs
    // once the pipeline is released.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (GstBus* bus = gst_element_get_bus(pipeline)) {
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }
    gst_object_unref(pipeline);
    pipeline = nullptr;
    ++generation;
    ended_ = false;
    broken = false;
}

bool GstMediaPlayer::Open(const QString& path, QString* reason) {
    Close();
    auto fail = [&](const char* why) {
        if (reason) *reason = QString::fromLatin1(why);
        Close();
        return false;
    };
    if (!Available()) return fail("GStreamer cannot start");
    pipeline = gst_element_factory_make("playbin", nullptr);
    if (!pipeline) return fail("playbin is missing");
    GError* error = nullptr;
    gchar* uri = gst_filename_to_uri(path.toUtf8().constData(), &error);
    if (!uri) {
        if (error) g_error_free(error);
        return fail("the path is not a file name");
    }
    g_object_set(pipeline, "uri", uri, "flags", kPlayFlagAudio, nullptr);
    g_free(uri);
    if (!sinkDescription.isEmpty()) {
        GstElement* sink = gst_parse_launch(sinkDescription.toUtf8().constData(), &error);
        if (error) g_clear_error(&error);
        if (!sink) return fail("the audio sink cannot be made");
        g_object_set(pipeline, "audio-sink", sink, nullptr);
    }
    if (GstBus* bus = gst_element_get_bus(pipeline)) {
        gst_bus_set_sync_handler(bus, &GstBusBridge::OnMessage, this, nullptr);
        gst_object_unref(bus);
    }
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE || !Settle())
        return fail("the file cannot be played");
    gint audioStreams = 0;
    g_object_get(pipeline, "n-audio", &audioStreams, nullptr);
    if (audioStreams < 1) return fail("the file holds no sound");
    return true;
}

bool GstMediaPlayer::Settle() {
    return gst_element_get_state(pipeline, nullptr, nullptr, kSettleTimeout) == GST_STATE_CHANGE_SUCCESS;
}

bool GstMediaPlayer::Run() {
    if (!pipeline || broken) return false;
    return gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool GstMediaPlayer::Stop() {
    if (!pipeline || broken) return false;
    return gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}

GstMediaPlayer::State GstMediaPlayer::GetState() const {
    if (!pipeline || broken) return State::None;
    GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(pipeline, &current, &pending, 0);
    const GstState target = pending != GST_STATE_VOID_PENDING ? pending : current;
    if (target == GST_STATE_PLAYING) return State::Running;
    if (target == GST_STATE_PAUSED || target == GST_STATE_READY) return State::Stopped;
    return State::None;
}

std::int64_t GstMediaPlayer::Position() const {
    if (!pipeline) return 0;
    if (ended_) return Duration();
    gint64 nanos = 0;
    if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &nanos) || nanos < 0) return 0;
    return nanos / kNanosPerUnit;
}

std::int64_t GstMediaPlayer::Duration() const {
    if (!pipeline) return 0;
    gint64 nanos = 0;
    if (!gst_element_query_duration(pipeline, GST_FORMAT_TIME, &nanos) || nanos < 0) return 0;
    return nanos / kNanosPerUnit;
}

bool GstMediaPlayer::SetPosition(std::int64_t position) {
    if (!pipeline || broken) return false;
    if (position < 0) position = 0;
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME, flags, position * kNanosPerUnit)) return false;
    ended_ = false;
    // A paused stream pre-rolls again at the new place; waiting for it makes
    // the position read right after the seek the new one.
    return Settle();
}

void GstMediaPlayer::SetVolume(double volume) {
    if (pipeline) g_object_set(pipeline, "volume", volume, nullptr);
}

void GstMediaPlayer::HandleMessage(GstMessage* message) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        ended_ = true;
        emit ended();
        return;
    }
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("playback failed");
    if (error) g_error_free(error);
    // A stream that failed while playing does not play on.
    broken = true;
    emit failed(reason);
}
