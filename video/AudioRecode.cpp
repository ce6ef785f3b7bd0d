#include "video/AudioRecode.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace filmsim::video {

std::string AudioRecode::open(const AVStream* ist, AVFormatContext* out, const AVCodec* codec, const std::string& what)
{
    const AVCodec* decoder = avcodec_find_decoder(ist->codecpar->codec_id);
    if (decoder == nullptr)
        return what + " cannot be decoded";
    m_dec.reset(avcodec_alloc_context3(decoder));
    m_enc.reset(avcodec_alloc_context3(codec));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (m_dec == nullptr || m_enc == nullptr || !m_frame || !m_packet)
        return "not enough memory for the audio";
    int err = avcodec_parameters_to_context(m_dec.get(), ist->codecpar);
    if (err >= 0) {
        m_dec->pkt_timebase = ist->time_base;
        err = avcodec_open2(m_dec.get(), decoder, nullptr);
    }
    if (err < 0)
        return withDetail(what + " cannot be decoded: " + avError(err));
    m_inBase = ist->time_base;

    const int rate = m_dec->sample_rate;
    if (rate <= 0 || m_dec->ch_layout.nb_channels <= 0)
        return what + " declares no sample rate or channels";
    if (codec->supported_samplerates != nullptr) {
        bool known = false;
        for (const int* r = codec->supported_samplerates; *r != 0; ++r)
            known = known || *r == rate;
        if (!known)
            return what + " at " + std::to_string(rate) + " Hz cannot be encoded as " + codec->name;
    }
    if (m_dec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&m_enc->ch_layout, m_dec->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&m_enc->ch_layout, &m_dec->ch_layout) < 0)
        return "not enough memory for the audio";
    if (codec->ch_layouts != nullptr) {
        bool known = false;
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l)
            known = known || av_channel_layout_compare(l, &m_enc->ch_layout) == 0;
        if (!known) {
            char name[128] = {};
            av_channel_layout_describe(&m_enc->ch_layout, name, sizeof name);
            return what + " (" + name + ") cannot be encoded as " + codec->name;
        }
    }
    m_enc->sample_fmt = m_dec->sample_fmt;
    if (codec->sample_fmts != nullptr) {
        bool known = false;
        for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
            known = known || *f == m_dec->sample_fmt;
        if (!known)
            m_enc->sample_fmt = codec->sample_fmts[0];
    }
    m_enc->sample_rate = rate;
    m_enc->time_base = AVRational{1, rate};
    if ((out->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        m_enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    forgetLibraryError();
    err = avcodec_open2(m_enc.get(), codec, nullptr);
    if (err < 0)
        return withDetail(what + " cannot be encoded as " + codec->name + ": " + avError(err));
    m_frameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || m_enc->frame_size <= 0
                      ? 1024
                      : m_enc->frame_size;
    m_fifo.reset(av_audio_fifo_alloc(m_enc->sample_fmt, m_enc->ch_layout.nb_channels, m_frameSize));
    m_ost = avformat_new_stream(out, nullptr);
    if (m_fifo == nullptr || m_ost == nullptr)
        return "not enough memory for the audio";
    err = avcodec_parameters_from_context(m_ost->codecpar, m_enc.get());
    if (err < 0)
        return what + ": " + avError(err);
    m_ost->time_base = m_enc->time_base;
    m_what = what;
    return {};
}

std::string AudioRecode::feed(const AVPacket* packet, const Write& write)
{
    int err = avcodec_send_packet(m_dec.get(), packet);
    if (err < 0 && err != AVERROR_EOF && err != AVERROR_INVALIDDATA)
        return m_what + " cannot be decoded: " + avError(err);
    for (;;) {
        err = avcodec_receive_frame(m_dec.get(), m_frame.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return {};
        if (err == AVERROR_INVALIDDATA)
            continue;
        if (err < 0)
            return m_what + " cannot be decoded: " + avError(err);
        std::string e = convert();
        av_frame_unref(m_frame.get());
        if (e.empty())
            e = drain(false, write);
        if (!e.empty())
            return e;
    }
}

std::string AudioRecode::finish(const Write& write)
{
    std::string e = feed(nullptr, write);
    if (e.empty())
        e = drain(true, write);
    if (e.empty())
        e = encode(nullptr, write);
    return e;
}

// The decoded frame, in the encoder's sample format, into the queue.
std::string AudioRecode::convert()
{
    if (m_next == AV_NOPTS_VALUE) {
        const int64_t t = m_frame->best_effort_timestamp;
        m_next = t == AV_NOPTS_VALUE ? 0 : av_rescale_q(t, m_inBase, m_enc->time_base);
    }
    if (m_swr == nullptr) {
        AVChannelLayout from{};
        if (m_frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&from, m_frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&from, &m_frame->ch_layout) < 0)
            return "not enough memory for the audio";
        SwrContext* swr = nullptr;
        const int err = swr_alloc_set_opts2(&swr, &m_enc->ch_layout, m_enc->sample_fmt, m_enc->sample_rate, &from,
                                            static_cast<AVSampleFormat>(m_frame->format), m_frame->sample_rate, 0,
                                            nullptr);
        m_swr.reset(swr);
        av_channel_layout_uninit(&from);
        if (err < 0 || swr_init(m_swr.get()) < 0)
            return m_what + ": cannot convert its samples for " + m_enc->codec->name;
    }
    const int room = swr_get_out_samples(m_swr.get(), m_frame->nb_samples);
    if (room <= 0)
        return {};
    if (av_audio_fifo_realloc(m_fifo.get(), av_audio_fifo_size(m_fifo.get()) + room) < 0)
        return "not enough memory for the audio";
    FramePtr converted(av_frame_alloc());
    if (!converted)
        return "not enough memory for the audio";
    converted->format = m_enc->sample_fmt;
    converted->sample_rate = m_enc->sample_rate;
    converted->nb_samples = room;
    if (av_channel_layout_copy(&converted->ch_layout, &m_enc->ch_layout) < 0 ||
        av_frame_get_buffer(converted.get(), 0) < 0)
        return "not enough memory for the audio";
    const int got = swr_convert(m_swr.get(), converted->extended_data, room,
                                const_cast<const uint8_t**>(m_frame->extended_data), m_frame->nb_samples);
    if (got < 0)
        return m_what + ": cannot convert its samples: " + avError(got);
    if (got > 0 && av_audio_fifo_write(m_fifo.get(), reinterpret_cast<void**>(converted->extended_data), got) < got)
        return "not enough memory for the audio";
    return {};
}

// Encodes whole frames from the queue; at the end, what remains too.
std::string AudioRecode::drain(bool atEnd, const Write& write)
{
    while (av_audio_fifo_size(m_fifo.get()) >= m_frameSize || (atEnd && av_audio_fifo_size(m_fifo.get()) > 0)) {
        const int count = std::min(m_frameSize, av_audio_fifo_size(m_fifo.get()));
        FramePtr frame(av_frame_alloc());
        if (!frame)
            return "not enough memory for the audio";
        frame->format = m_enc->sample_fmt;
        frame->sample_rate = m_enc->sample_rate;
        frame->nb_samples = count;
        if (av_channel_layout_copy(&frame->ch_layout, &m_enc->ch_layout) < 0 ||
            av_frame_get_buffer(frame.get(), 0) < 0)
            return "not enough memory for the audio";
        if (av_audio_fifo_read(m_fifo.get(), reinterpret_cast<void**>(frame->extended_data), count) < count)
            return m_what + ": cannot queue its samples";
        frame->pts = m_next;
        m_next += count;
        if (std::string e = encode(frame.get(), write); !e.empty())
            return e;
    }
    return {};
}

std::string AudioRecode::encode(const AVFrame* frame, const Write& write)
{
    int err = avcodec_send_frame(m_enc.get(), frame);
    if (err < 0 && err != AVERROR_EOF)
        return withDetail(m_what + " cannot be encoded as " + m_enc->codec->name + ": " + avError(err));
    for (;;) {
        err = avcodec_receive_packet(m_enc.get(), m_packet.get());
        if (err == AVERROR(EAGAIN) || err == AVERROR_EOF)
            return {};
        if (err < 0)
            return withDetail(m_what + " cannot be encoded as " + m_enc->codec->name + ": " + avError(err));
        av_packet_rescale_ts(m_packet.get(), m_enc->time_base, m_ost->time_base);
        m_packet->stream_index = m_ost->index;
        std::string e = write(m_packet.get());
        av_packet_unref(m_packet.get());
        if (!e.empty())
            return e;
    }
}

}  // namespace filmsim::video
