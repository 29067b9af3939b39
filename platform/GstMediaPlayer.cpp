#include "platform/GstMediaPlayer.h"

#include <gst/gst.h>

#include <mutex>
#include <string>
#include <utility>

namespace {

// playbin's flags: audio only, so a file that also holds pictures or
// subtitles never opens a window of its own.
constexpr guint kPlayFlagAudio = 0x2;
// A file that neither plays nor fails within this time is taken as broken.
constexpr GstClockTime kSettleTimeout = 10 * GST_SECOND;
constexpr std::int64_t kNanosPerUnit = 100;

using MessageRef = std::shared_ptr<GstMessage>;

// Going to NULL joins the pipeline's streaming threads, so no bus handler
// runs once the pipeline is released.
void TakeDown(GstElement* pipeline) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (GstBus* bus = gst_element_get_bus(pipeline)) {
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }
    gst_object_unref(pipeline);
}

// Joining the streaming threads may take a while: never on the caller's
// thread.
void TakeDownLater(GstElement* pipeline) {
    if (pipeline) TBackgroundJob::Detach([pipeline] { TakeDown(pipeline); });
}

} // namespace

struct GstMediaPlayer::BusLink {
    std::mutex mutex;
    GstMediaPlayer* player = nullptr;
};

// What a load hands back: the pre-rolled pipeline, or why there is none. A
// pipeline nobody takes (the player let go of the load, or is gone) is
// taken down in the background.
struct GstMediaPlayer::Loaded {
    Loaded() = default;
    Loaded(Loaded&& other) noexcept
        : pipeline(std::exchange(other.pipeline, nullptr)), result(other.result),
          reason(std::move(other.reason)) {}
    Loaded& operator=(Loaded&&) = delete;
    ~Loaded() { TakeDownLater(pipeline); }

    GstElement* pipeline = nullptr;
    OpenResult result = OpenResult::CannotPlay;
    std::string reason;
};

// Runs on GStreamer's streaming threads: every message is taken off the bus
// there (nothing piles up in its queue) and the ones the player cares for
// are handed to the player's own thread, while the player still holds the
// pipeline.
struct GstBusBridge {
    using Link = std::shared_ptr<GstMediaPlayer::BusLink>;

    static GstBusSyncReply OnMessage(GstBus*, GstMessage* message, gpointer data) {
        const Link& link = *static_cast<Link*>(data);
        const GstMessageType type = GST_MESSAGE_TYPE(message);
        if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_ERROR) return GST_BUS_DROP;
        MessageRef held(gst_message_ref(message), gst_message_unref);
        std::lock_guard<std::mutex> lock(link->mutex);
        if (GstMediaPlayer* player = link->player)
            QMetaObject::invokeMethod(
                player,
                [player, held, link] {
                    if (player->link_ == link) player->HandleMessage(held.get());
                },
                Qt::QueuedConnection);
        return GST_BUS_DROP;
    }

    static void Release(gpointer data) { delete static_cast<Link*>(data); }

    // The load itself, on a thread of its own: GStreamer started, the file's
    // type found, the stream pre-rolled and known to hold sound.
    static GstMediaPlayer::Loaded Load(const std::string& file, const std::string& sinkText,
                                       const Link& link) {
        GstMediaPlayer::Loaded loaded;
        auto fail = [&loaded](AudioMediaPlayer::OpenResult result, const char* why) {
            if (loaded.pipeline) TakeDown(std::exchange(loaded.pipeline, nullptr));
            loaded.result = result;
            loaded.reason = why;
            return std::move(loaded);
        };
        using Result = AudioMediaPlayer::OpenResult;
        if (!GstMediaPlayer::Available()) return fail(Result::CannotStart, "GStreamer cannot start");
        loaded.pipeline = gst_element_factory_make("playbin", nullptr);
        if (!loaded.pipeline) return fail(Result::CannotStart, "playbin is missing");
        GError* error = nullptr;
        gchar* uri = gst_filename_to_uri(file.c_str(), &error);
        if (!uri) {
            if (error) g_error_free(error);
            return fail(Result::CannotPlay, "the path is not a file name");
        }
        g_object_set(loaded.pipeline, "uri", uri, "flags", kPlayFlagAudio, nullptr);
        g_free(uri);
        if (!sinkText.empty()) {
            GstElement* sink = gst_parse_launch(sinkText.c_str(), &error);
            if (error) g_clear_error(&error);
            if (!sink) return fail(Result::CannotStart, "the audio sink cannot be made");
            g_object_set(loaded.pipeline, "audio-sink", sink, nullptr);
        }
        if (GstBus* bus = gst_element_get_bus(loaded.pipeline)) {
            gst_bus_set_sync_handler(bus, &GstBusBridge::OnMessage, new Link(link), &GstBusBridge::Release);
            gst_object_unref(bus);
        }
        if (gst_element_set_state(loaded.pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
            gst_element_get_state(loaded.pipeline, nullptr, nullptr, kSettleTimeout) !=
                GST_STATE_CHANGE_SUCCESS)
            return fail(Result::CannotPlay, "the file cannot be played");
        gint audioStreams = 0;
        g_object_get(loaded.pipeline, "n-audio", &audioStreams, nullptr);
        if (audioStreams < 1) return fail(Result::CannotPlay, "the file holds no sound");
        loaded.result = Result::Ready;
        return loaded;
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
    // A load under way no longer answers; what it made is taken down where
    // its answer lands.
    opening_.reset();
    if (link_) {
        std::lock_guard<std::mutex> lock(link_->mutex);
        link_->player = nullptr;
    }
    link_.reset();
    if (GstElement* released = std::exchange(pipeline, nullptr)) {
        // After whatever the lane still carries out on it.
        lane_->Post([released] { TakeDown(released); });
    }
    lane_.reset();
    ended_ = false;
    broken = false;
}

void GstMediaPlayer::Open(const QString& path) {
    Close();
    failureReason_.clear();
    link_ = std::make_shared<BusLink>();
    link_->player = this;
    const std::string file = path.toUtf8().toStdString();
    const std::string sink = sinkDescription.toUtf8().toStdString();
    opening_ = TBackgroundJob::Start(
        this, [file, sink, link = link_] { return GstBusBridge::Load(file, sink, link); },
        [this](Loaded loaded) { Adopt(loaded); });
}

void GstMediaPlayer::Adopt(Loaded& loaded) {
    opening_.reset();
    if (loaded.result != OpenResult::Ready) {
        failureReason_ = QString::fromStdString(loaded.reason);
        Close();
        emit opened(loaded.result);
        return;
    }
    pipeline = std::exchange(loaded.pipeline, nullptr);
    lane_ = std::make_unique<TCommandLane>();
    // Loaded means pre-rolled and paused at the start.
    askedState_ = State::Stopped;
    g_object_set(pipeline, "volume", volume_, nullptr);
    // The receiver may let go of this player in its answer: nothing after.
    emit opened(OpenResult::Ready);
}

bool GstMediaPlayer::Run() {
    return AskState(State::Running, GST_STATE_PLAYING);
}

bool GstMediaPlayer::Stop() {
    return AskState(State::Stopped, GST_STATE_PAUSED);
}

bool GstMediaPlayer::AskState(State state, int gstState) {
    if (!pipeline || broken) return false;
    askedState_ = state;
    lane_->Post([target = pipeline, gstState] { gst_element_set_state(target, GstState(gstState)); });
    return true;
}

AudioMediaPlayer::State GstMediaPlayer::GetState() const {
    if (!pipeline || broken) return State::None;
    if (lane_->Busy()) return askedState_;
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
    // Until the stream stands at the new place, that place is its position.
    if (lane_->Seeking()) return seekTarget_;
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
    ended_ = false;
    seekTarget_ = position;
    // The seek counts as under way until the stream has pre-rolled at the
    // new place; a stream that cannot seek stays where it is.
    lane_->Post(
        [target = pipeline, nanos = position * kNanosPerUnit] {
            const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
            if (gst_element_seek_simple(target, GST_FORMAT_TIME, flags, nanos))
                gst_element_get_state(target, nullptr, nullptr, kSettleTimeout);
        },
        TCommandLane::Kind::Seek);
    return true;
}

void GstMediaPlayer::SetVolume(double volume) {
    volume_ = volume;
    if (pipeline) g_object_set(pipeline, "volume", volume, nullptr);
}

void GstMediaPlayer::HandleMessage(GstMessage* message) {
    // While the file loads, the load's own answer tells how it went.
    if (!pipeline) return;
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
        ended_ = true;
        emit ended();
        return;
    default:
        break;
    }
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("playback failed");
    if (error) g_error_free(error);
    // A stream that failed while playing does not play on.
    broken = true;
    emit failed(reason);
}
