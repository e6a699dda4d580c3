/*
 * Starts GStreamer playback and leaves its cleanup to a self-freeing thread. StartSoundPlayback
 * initialises the library, turns the path into a URI, sets a playbin going and hands it to a
 * TPlaybackWatcher. The watcher blocks on the pipeline's bus until the sound ends or fails, and
 * its destructor then stops and releases the pipeline.
 */
#include "platform/desktop/Desktop.Sound.h"

#include <gst/gst.h>

#include <mutex>

#include "base/Base.Thread.h"

namespace {

bool EnsureGstreamer(std::string& Error) {
  static std::once_flag Once;
  static bool Ready = false;
  static std::string InitError;
  // Concurrent first callers wait for one attempt, and its result is kept: after a failure, later
  // calls get the stored message without another try.
  std::call_once(Once, [] {
    GError* Err = nullptr;
    Ready = gst_init_check(nullptr, nullptr, &Err) != FALSE;
    if (!Ready) InitError = Err != nullptr ? Err->message : "GStreamer could not be initialised";
    if (Err != nullptr) g_error_free(Err);
  });
  if (!Ready) Error = InitError;
  return Ready;
}

// Owns one playing pipeline until its end of stream or error; frees itself.
class TPlaybackWatcher : public TThread {
 public:
  // Created suspended so that FPipeline and FreeOnTerminate are set before Execute can run.
  explicit TPlaybackWatcher(GstElement* Pipeline)
      : TThread(TThreadStart::tsSuspended), FPipeline(Pipeline) {
    FreeOnTerminate = true;
  }
  ~TPlaybackWatcher() override {
    // GStreamer requires an element to be in the NULL state before its last reference is dropped.
    gst_element_set_state(FPipeline, GST_STATE_NULL);
    gst_object_unref(FPipeline);
  }

 protected:
  void Execute() override {
    GstBus* Bus = gst_element_get_bus(FPipeline);
    GstMessage* Msg = gst_bus_timed_pop_filtered(
        Bus, GST_CLOCK_TIME_NONE, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (Msg != nullptr) gst_message_unref(Msg);
    gst_object_unref(Bus);
  }

 private:
  GstElement* FPipeline;
};

}  // namespace

bool StartSoundPlayback(const std::string& Path, std::string& Error) {
  if (!EnsureGstreamer(Error)) return false;
  GError* Err = nullptr;
  gchar* Uri = g_filename_to_uri(Path.c_str(), nullptr, &Err);
  if (Uri == nullptr) {
    Error = "cannot play '" + Path + "': " + (Err != nullptr ? Err->message : "invalid path");
    if (Err != nullptr) g_error_free(Err);
    return false;
  }
  GstElement* Pipeline = gst_element_factory_make("playbin", nullptr);
  if (Pipeline == nullptr) {
    g_free(Uri);
    Error = "cannot play '" + Path + "': GStreamer has no playbin element";
    return false;
  }
  // Audio only: a video stream in the file must not open a window.
  g_object_set(Pipeline, "uri", Uri, nullptr);
  g_free(Uri);
  GstElement* FakeVideo = gst_element_factory_make("fakesink", nullptr);
  if (FakeVideo != nullptr) g_object_set(Pipeline, "video-sink", FakeVideo, nullptr);
  if (gst_element_set_state(Pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    gst_element_set_state(Pipeline, GST_STATE_NULL);
    gst_object_unref(Pipeline);
    Error = "cannot play '" + Path + "': the pipeline did not start";
    return false;
  }
  auto* Watcher = new TPlaybackWatcher(Pipeline);  // owns the pipeline from here on
  try {
    Watcher->Start();
  } catch (...) {
    // The pipeline is already playing by now; the watcher's destructor stops and releases it, so
    // it must not be unreferenced here as well.
    delete Watcher;
    Error = "cannot play '" + Path + "': no thread for the playback";
    return false;
  }
  return true;
}
