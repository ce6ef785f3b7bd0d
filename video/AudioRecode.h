// One audio stream decoded and encoded again with another codec, for an
// output container that cannot hold the source's audio as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "video/LibAV.h"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace filmsim::video {

/// The decoded samples are converted to the encoder's sample format (same
/// rate and channels) and cut into the encoder's frame size; their times
/// count samples on from the first decoded frame's time.
class AudioRecode {
public:
    /// Writes one encoded packet; returns "" or the reason it failed.
    using Write = std::function<std::string(AVPacket*)>;

    AudioRecode() = default;
    AudioRecode(const AudioRecode&) = delete;
    AudioRecode& operator=(const AudioRecode&) = delete;

    /// The decoder of `ist` and an encoder `codec` writing to a new stream of
    /// `out`; `what` names the stream in messages.
    std::string open(const AVStream* ist, AVFormatContext* out, const AVCodec* codec, const std::string& what);

    AVStream* stream() const { return m_ost; }

    /// Decodes `packet` (times in the input stream's time base) and writes
    /// the packets encoded from it.
    std::string feed(const AVPacket* packet, const Write& write);

    /// Flushes the decoder and the encoder: the stream's last packets.
    std::string finish(const Write& write);

private:
    struct ResamplerFree {
        void operator()(SwrContext* swr) const { swr_free(&swr); }
    };
    struct FifoFree {
        void operator()(AVAudioFifo* fifo) const { av_audio_fifo_free(fifo); }
    };

    std::string convert();
    std::string drain(bool atEnd, const Write& write);
    std::string encode(const AVFrame* frame, const Write& write);

    CodecContextPtr m_dec;
    CodecContextPtr m_enc;
    std::unique_ptr<SwrContext, ResamplerFree> m_swr;
    std::unique_ptr<AVAudioFifo, FifoFree> m_fifo;
    AVStream* m_ost = nullptr;
    FramePtr m_frame;
    PacketPtr m_packet;
    AVRational m_inBase{1, 1};
    int64_t m_next = AV_NOPTS_VALUE;
    int m_frameSize = 1024;
    std::string m_what;
};

}  // namespace filmsim::video
