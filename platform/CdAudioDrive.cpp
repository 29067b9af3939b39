/*
 * Plays an audio disc as one GStreamer pipeline and turns its states, messages and nanosecond
 * times into the modes, answers and milliseconds of CdAudioDevice. Open tries the candidate drives
 * in turn; a drive counts only once its pipeline has pre-rolled and ReadTracks has found tracks in
 * the table the source posted. After that the queries and commands first go through Healthy, which
 * empties the pipeline's bus and so learns of errors and of the disc's end. An error stays
 * remembered until Close, which also drops the pipeline.
 */
#include "platform/CdAudioDrive.h"

#include "platform/GstMediaPlayer.h"

#include <gst/gst.h>

#include <sys/stat.h>

namespace {

// The limit for one wait on the disc, in nanoseconds. OpenDrive takes running out of it as
// failure, Seek does not.
constexpr GstClockTime kSettleTimeout = 15 * GST_SECOND;
constexpr gint64 kNanosPerMilli = 1000000;
constexpr int kMaxScsiDrives = 16;

bool IsBlockDevice(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISBLK(info.st_mode);
}

} // namespace

CdAudioDrive::~CdAudioDrive() {
    Close();
}

std::vector<std::string> CdAudioDrive::CandidateDrives() {
    std::vector<std::string> drives;
    // stat follows links, so when /dev/cdrom points to one of the /dev/sr devices the same drive
    // is listed, and may be tried, twice.
    if (IsBlockDevice("/dev/cdrom")) drives.push_back("/dev/cdrom");
    for (int i = 0; i < kMaxScsiDrives; ++i) {
        const std::string path = "/dev/sr" + std::to_string(i);
        if (IsBlockDevice(path)) drives.push_back(path);
    }
    return drives;
}

bool CdAudioDrive::Open() {
    Close();
    if (!GstMediaPlayer::Available()) return false;
    for (const std::string& drive : CandidateDrives())
        if (OpenDrive(drive)) return true;
    return false;
}

bool CdAudioDrive::OpenDrive(const std::string& device) {
    const std::string description = "cdparanoiasrc name=cd mode=continuous device=\"" + device +
                                    "\" ! audioconvert ! audioresample ! autoaudiosink";
    GError* error = nullptr;
    pipeline = gst_parse_launch(description.c_str(), &error);
    // gst_parse_launch can report an error and still return a pipeline, so the error is only freed
    // and the pipeline alone decides.
    if (error) g_clear_error(&error);
    if (!pipeline) return false;
    // A drive without a disc, or with a data disc, fails to pre-roll.
    const bool ready =
        gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
        gst_element_get_state(pipeline, nullptr, nullptr, kSettleTimeout) == GST_STATE_CHANGE_SUCCESS &&
        ReadTracks();
    // Releases the half-opened pipeline, so the next candidate starts with nothing left over.
    if (!ready) Close();
    return ready;
}

bool CdAudioDrive::ReadTracks() {
    tracks.clear();
    // The CD source posts the disc's table of contents when it opens.
    GstBus* bus = gst_element_get_bus(pipeline);
    if (!bus) return false;
    // gst_bus_pop gives null at once on an empty bus, so this loop never waits; it relies on
    // pre-roll having finished.
    while (GstMessage* message = gst_bus_pop(bus)) {
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) failed = true;
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_TOC && tracks.empty()) {
            GstToc* toc = nullptr;
            gst_message_parse_toc(message, &toc, nullptr);
            for (GList* node = toc ? gst_toc_get_entries(toc) : nullptr; node; node = node->next) {
                gint64 start = 0, stop = 0;
                if (!gst_toc_entry_get_start_stop_times(static_cast<GstTocEntry*>(node->data), &start, &stop))
                    continue;
                // Negative or reversed times would wrap to huge values in the unsigned fields.
                if (start < 0 || stop < start) continue;
                // Start 180000000000 and stop 400000000000 become start 180000 ms and length
                // 220000 ms.
                tracks.push_back(
                    {std::uint32_t(start / kNanosPerMilli), std::uint32_t((stop - start) / kNanosPerMilli)});
            }
            if (toc) gst_toc_unref(toc);
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
    return !failed && !tracks.empty();
}

void CdAudioDrive::Close() {
    tracks.clear();
    failed = false;
    discEnded = false;
    if (!pipeline) return;
    // An element has to reach the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    pipeline = nullptr;
}

bool CdAudioDrive::Healthy() {
    if (!pipeline) return false;
    // The bus is read here rather than watched: an error (the disc taken
    // out, a read that failed) makes every later command fail, and the end
    // of the disc makes the drive stand.
    if (GstBus* bus = gst_element_get_bus(pipeline)) {
        while (GstMessage* message = gst_bus_pop(bus)) {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) failed = true;
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) discEnded = true;
            gst_message_unref(message);
        }
        gst_object_unref(bus);
    }
    return !failed;
}

bool CdAudioDrive::TrackCount(int& count) {
    if (!Healthy()) return false;
    count = int(tracks.size());
    return true;
}

bool CdAudioDrive::TrackStart(int track, std::uint32_t& milliseconds) {
    if (!Healthy() || track < 1 || track > int(tracks.size())) return false;
    milliseconds = tracks[std::size_t(track - 1)].start;
    return true;
}

bool CdAudioDrive::TrackLength(int track, std::uint32_t& milliseconds) {
    if (!Healthy() || track < 1 || track > int(tracks.size())) return false;
    milliseconds = tracks[std::size_t(track - 1)].length;
    return true;
}

bool CdAudioDrive::Position(std::uint32_t& milliseconds) {
    if (!Healthy()) return false;
    gint64 nanos = 0;
    if (!gst_element_query_position(pipeline, GST_FORMAT_TIME, &nanos) || nanos < 0) return false;
    milliseconds = std::uint32_t(nanos / kNanosPerMilli);
    return true;
}

bool CdAudioDrive::GetMode(Mode& mode) {
    if (!Healthy()) return false;
    GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
    // The timeout of 0 only looks and does not wait. While a change is under way its target is
    // reported, so a Play just begun already reads as Playing.
    if (gst_element_get_state(pipeline, &current, &pending, 0) == GST_STATE_CHANGE_FAILURE) return false;
    const GstState target = pending != GST_STATE_VOID_PENDING ? pending : current;
    // A pipeline stays in PLAYING after its stream ends, so it is paused here. The flag is cleared
    // too: this call alone answers Stopped, later ones see the paused pipeline.
    if (discEnded) {
        discEnded = false;
        gst_element_set_state(pipeline, GST_STATE_PAUSED);
        mode = Mode::Stopped;
        return true;
    }
    mode = target == GST_STATE_PLAYING  ? Mode::Playing
           : target == GST_STATE_PAUSED ? Mode::Paused
                                        : Mode::Other;
    return true;
}

bool CdAudioDrive::Seek(std::uint32_t milliseconds) {
    if (!Healthy()) return false;
    // Flushing drops the audio already queued, so the old place is not heard after the jump.
    const auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (!gst_element_seek_simple(pipeline, GST_FORMAT_TIME, flags, gint64(milliseconds) * kNanosPerMilli))
        return false;
    // The disc is read at the new place before the seek counts as done, so
    // the position read next is the new one.
    return gst_element_get_state(pipeline, nullptr, nullptr, kSettleTimeout) != GST_STATE_CHANGE_FAILURE;
}

bool CdAudioDrive::Play() {
    return Healthy() && gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
}

bool CdAudioDrive::Stop() {
    // Pausing keeps the pipeline and its position, so Play goes on from there.
    return Healthy() && gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE;
}
