// Sound of a playback: SDL's audio device, decoding inside the sound callback (never
// waiting: an empty queue plays silence), conversion to signed 16-bit with at most two
// channels, volume and mute, drift correction and the waveform samples.

#include <algorithm>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavutil/channel_layout.h>
}

#include "media/FFmpegLogger.h"
#include "media/player/PlayerPlayback.h"

namespace quenza {

namespace {
// SDL's audio subsystem is shared by every playback of the process.
std::mutex g_sdlLock;
// Counts the playbacks holding SDL's audio subsystem. The first acquire initialises it and the
// last release quits it, both under g_sdlLock.
int g_sdlUsers = 0;
constexpr int kSilenceBytes = 1024;
}  // namespace

bool AcquireSdlAudio(std::string& error) {
  std::lock_guard guard(g_sdlLock);
  // SDL would otherwise take SIGINT and SIGTERM for its own event queue, which nothing
  // here reads: the program could no longer be ended by them while it plays.
  if (g_sdlUsers == 0) SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // Only the first user initialises; later users just increment the count.
  if (g_sdlUsers == 0 && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    // No sound device on this machine: play on a silent one so that pictures still play.
    error = SDL_GetError();
    // The dummy driver is forced for this one retry and the hint is then reset, so later
    // initialisations try the real device again. error keeps the first failure's text even when
    // the retry succeeds.
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    const int ret = SDL_InitSubSystem(SDL_INIT_AUDIO);
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (ret != 0) return false;
    GetLogger().Log(nullptr, llWarning, "No sound device (" + error + "): playing without sound.");
  }
  ++g_sdlUsers;
  return true;
}

void ReleaseSdlAudio() {
  std::lock_guard guard(g_sdlLock);
  // The count never drops below zero, so an extra release does nothing.
  if (g_sdlUsers > 0 && --g_sdlUsers == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool TPlayback::OpenAudioDevice(std::string& error) {
  SDL_AudioSpec want{};
  SDL_AudioSpec have{};
  want.freq = AudioRate;
  want.format = AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(AudioChannels);
  want.silence = 0;
  // Asks for 1024 sample frames per callback. The device may grant another buffer size, which is
  // read back from have.
  want.samples = 1024;
  want.callback = AudioCallback;
  want.userdata = this;
  AudioPkt.reset(av_packet_alloc());
  AudioFrame.reset(av_frame_alloc());
  if (!AudioPkt || !AudioFrame) {
    error = "out of memory";
    return false;
  }
  // Device open and close are serialised with subsystem init and quit through g_sdlLock.
  std::lock_guard guard(g_sdlLock);
  AudioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (AudioDevice == 0) {
    error = SDL_GetError();
    return false;
  }
  // have.size is the granted buffer in bytes; AudioClock uses it to estimate what the device is
  // still playing.
  AudioHwBufBytes = static_cast<int>(have.size);
  return true;
}

void TPlayback::CloseAudioDevice() {
  if (AudioDevice == 0) return;
  std::lock_guard guard(g_sdlLock);
  SDL_CloseAudioDevice(AudioDevice);
  AudioDevice = 0;
}

void SDLCALL TPlayback::AudioCallback(void* opaque, Uint8* stream, int len) {
  static_cast<TPlayback*>(opaque)->FillAudio(stream, len);
}

double TPlayback::AudioClock() const {
  const TAudioClockSample state = AudioState.Read();
  // Output is always 16-bit, so 2 bytes per sample per channel: 44100 Hz stereo gives 176400 bytes
  // per second.
  const int bytesPerSecond = AudioRate * 2 * AudioChannels;
  // While starved, or with an unknown rate or buffer size, the published clock is returned
  // unchanged and does not advance.
  if (state.Starved || bytesPerSecond <= 0 || AudioHwBufBytes <= 0) return state.Published;
  // The device plays what the last callback gave it over one buffer's time.
  const double buffer = static_cast<double>(AudioHwBufBytes) / bytesPerSecond;
  const double elapsed = PlayerNow() - state.CallbackTime;
  // The clock starts one buffer before Published and moves forward with wall time, capped at one
  // buffer. Example: a 4096-byte buffer at 176400 B/s lasts about 23.2 ms. 10 ms after the
  // callback the clock reads Published - 13.2 ms; from 23.2 ms on it stays at Published.
  return state.Published - buffer + std::clamp(elapsed, 0.0, buffer);
}

void TPlayback::FillAudio(Uint8* stream, int len) {
  const double callbackTime = PlayerNow();
  const int frameBytes = 2 * AudioChannels;
  const int bytesPerSecond = AudioRate * frameBytes;
  // Mute and volume are read once per callback, so one setting applies to the whole buffer.
  const bool mute = Owner.Mute();
  const int volume = Owner.AudioVolume();
  bool gotData = false;
  Uint8* at = stream;
  int left = len;
  while (left > 0) {
    // A new block is decoded only when the previous one is used up. Leftovers carry over to the
    // next callback through AudioBufIndex.
    if (AudioBufIndex >= AudioBufSize) {
      int size = DecodeAudioBlock();
      // -2 means the queue was aborted: the rest of the stream is zeroed and no more decoding is
      // tried in this call.
      if (size == -2) {
        std::memset(at, 0, left);
        break;
      }
      // -1 means paused or an empty queue. 1024 bytes of silence are played instead of waiting,
      // marked silent so they neither count as data nor feed the waveform.
      if (size < 0) {
        if (AudioBuf.size() < kSilenceBytes) AudioBuf.resize(kSilenceBytes);
        std::memset(AudioBuf.data(), 0, kSilenceBytes);
        size = kSilenceBytes;
        AudioBlockSilent = true;
      } else {
        AudioBlockSilent = false;
        if (WaveformShown) {
          std::lock_guard guard(WaveLock);
          const int16_t* samples = reinterpret_cast<const int16_t*>(AudioBuf.data());
          // The waveform ring keeps the last kWaveformSamples interleaved samples, overwriting the
          // oldest; WaveLock guards it against the reader.
          for (int i = 0; i < size / 2; ++i) {
            Wave[WaveIndex] = samples[i];
            WaveIndex = (WaveIndex + 1) % kWaveformSamples;
          }
        }
        // With another master clock the block is resized toward it. diff compares this block's
        // start time (the clock after decoding minus the block's duration) with the master clock.
        if (Settings.Master != mcAudio) {
          const double diff = AudioClockRaw - static_cast<double>(size) / bytesPerSecond - MasterClockNow();
          const int wanted = AudioWantedSize(Drift, size, diff, AudioRate, frameBytes);
          ResizeAudioBlock(AudioBuf, size, wanted, frameBytes);
        }
      }
      AudioBufSize = size;
      AudioBufIndex = 0;
    }
    // A callback counts as fed if any part of it came from decoded data; only a wholly silent
    // callback marks the clock starved.
    if (!AudioBlockSilent) gotData = true;
    const int n = std::min(AudioBufSize - AudioBufIndex, left);
    const Uint8* src = AudioBuf.data() + AudioBufIndex;
    if (mute || AudioBlockSilent) {
      std::memset(at, 0, n);
    } else if (volume >= SDL_MIX_MAXVOLUME) {
      std::memcpy(at, src, n);
    } else {
      std::memset(at, 0, n);
      SDL_MixAudioFormat(at, src, AUDIO_S16SYS, static_cast<Uint32>(n), volume);
    }
    AudioBufIndex += n;
    at += n;
    left -= n;
  }
  // The clock, the callback time and the starved flag change together: a reader that saw a
  // new callback time with the old clock would put audio one buffer behind.
  TAudioClockSample sample = AudioState.Read();
  // Bytes decoded but not yet handed to the device; a silent block has none. Published subtracts
  // their duration from AudioClockRaw, the time at the end of the last decoded block.
  sample.Buffered = AudioBlockSilent ? 0 : AudioBufSize - AudioBufIndex;
  if (bytesPerSecond > 0) sample.Published = AudioClockRaw - static_cast<double>(sample.Buffered) / bytesPerSecond;
  sample.CallbackTime = callbackTime;
  sample.Starved = !gotData;
  AudioState.Publish(sample);
  // The tap gets the final buffer, after volume and mute, on the sound thread.
  Owner.CallAudioTap(stream, len);
}

int TPlayback::DecodeAudioBlock() {
  for (;;) {
    // While paused the callback plays silence without touching the decoder, so the queue keeps its
    // packets until resume.
    if (Paused) return -1;
    if (AudioPacketPending) {
      const int ret = avcodec_receive_frame(AudioDec.get(), AudioFrame.get());
      if (ret >= 0) {
        // A frame with a pts resets the clock; frames without one continue from the previous end.
        if (AudioFrame->pts != AV_NOPTS_VALUE) AudioClockRaw = AudioFrame->pts * av_q2d(AudioSt->time_base);
        const int size = ConvertAudioFrame();
        av_frame_unref(AudioFrame.get());
        if (size <= 0) continue;
        // The clock advances by the block's duration: 4096 bytes of stereo at 44100 Hz add about
        // 23.2 ms.
        AudioClockRaw += static_cast<double>(size) / (2.0 * AudioChannels * AudioRate);
        return size;
      }
      // EAGAIN means the decoder needs another packet and EOF that it was drained; either way the
      // next packet is fetched.
      AudioPacketPending = false;
      if (ret != AVERROR(EAGAIN) && ret != AVERROR_EOF)
        GetLogger().Log(&Owner, llInfo, "avcodec_decode_audio2() failed");
    }
    TPacketQueue::TKind kind;
    // Non-blocking, because the sound callback must never wait.
    const int got = AudioQ.Get(AudioPkt.get(), kind, false);
    if (got < 0) return -2;
    if (got == 0) return -1;
    if (kind == TPacketQueue::pkFlush) {
      // After a seek the decoder drops its buffered frames, so none from before the seek are
      // played.
      avcodec_flush_buffers(AudioDec.get());
      continue;
    }
    // The end marker is skipped here; nothing is sent to drain the decoder.
    if (kind == TPacketQueue::pkEnd) continue;
    const int ret = avcodec_send_packet(AudioDec.get(), AudioPkt.get());
    av_packet_unref(AudioPkt.get());
    // A packet the decoder refuses is dropped and decoding goes on.
    if (ret < 0) {
      GetLogger().Log(&Owner, llInfo, "avcodec_decode_audio2() failed");
      continue;
    }
    AudioPacketPending = true;
  }
}

int TPlayback::ConvertAudioFrame() {
  const AVFrame* f = AudioFrame.get();
  const int outChannels = AudioChannels;
  if (f->nb_samples <= 0) return 0;
  // Interleaved s16 at the device's rate and channel count is copied as it is. Planar S16P does
  // not match AV_SAMPLE_FMT_S16 and goes through the resampler.
  const bool direct = f->format == AV_SAMPLE_FMT_S16 && f->ch_layout.nb_channels == outChannels &&
                      f->sample_rate == AudioRate;
  if (direct) {
    const int size = f->nb_samples * outChannels * 2;
    if (AudioBuf.size() < static_cast<size_t>(size)) AudioBuf.resize(size);
    std::memcpy(AudioBuf.data(), f->data[0], size);
    return size;
  }
  AVChannelLayout inLayout{};
  // An unspecified or invalid layout is replaced by the default layout for its channel count (at
  // least one), so the resampler gets a usable layout.
  if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&f->ch_layout) == 0)
    av_channel_layout_default(&inLayout, std::max(1, f->ch_layout.nb_channels));
  else if (av_channel_layout_copy(&inLayout, &f->ch_layout) < 0)
    return -1;
  // The resampler is rebuilt only when the input format, rate or layout changes, so its internal
  // state carries across the frames of an unchanged stream.
  if (!Swr || f->format != SwrInFormat || f->sample_rate != SwrInRate ||
      av_channel_layout_compare(&inLayout, &SwrInLayout) != 0) {
    Swr.reset();
    AVChannelLayout outLayout{};
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* swr = nullptr;
    int ret = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_S16, AudioRate, &inLayout,
                                  static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    if (ret >= 0) ret = swr_init(swr);
    av_channel_layout_uninit(&outLayout);
    if (ret < 0) {
      swr_free(&swr);
      const char* from = av_get_sample_fmt_name(static_cast<AVSampleFormat>(f->format));
      Owner.LogError(std::string("Cannot convert ") + (from ? from : "unknown") + " sample format to s16 sample format");
      av_channel_layout_uninit(&inLayout);
      return -1;
    }
    Swr.reset(swr);
    SwrInFormat = f->format;
    SwrInRate = f->sample_rate;
    av_channel_layout_uninit(&SwrInLayout);
    av_channel_layout_copy(&SwrInLayout, &inLayout);
  }
  av_channel_layout_uninit(&inLayout);
  // swr_get_out_samples counts the samples buffered inside the resampler, so the buffer is sized
  // for that upper bound. swr_convert then returns how many were really written.
  const int outSamples = swr_get_out_samples(Swr.get(), f->nb_samples);
  if (outSamples < 0) return -1;
  const size_t need = static_cast<size_t>(outSamples) * outChannels * 2;
  if (AudioBuf.size() < need) AudioBuf.resize(need);
  uint8_t* out[1] = {AudioBuf.data()};
  const int n = swr_convert(Swr.get(), out, outSamples, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
  if (n < 0) {
    Owner.LogError("av_audio_convert() failed");
    return -1;
  }
  // The block's byte size is samples × channels × 2.
  return n * outChannels * 2;
}

}  // namespace quenza
