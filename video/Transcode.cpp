#include "video/Transcode.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "video/FrameLook.h"
#include "video/FramePipe.h"

namespace filmsim::video {

namespace {

// ---------------------------------------------------------------------------
// FFmpeg's messages: nothing is printed; the first error since the last
// forgetLibraryError() is kept (the cause; later ones tend to be
// consequences) so that a failure can say what the library said about it.

std::mutex gLogLock;
std::string gLibraryError;

extern "C" void holdLibraryMessage(void* context, int level, const char* format, va_list args)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[1024];
    int printPrefix = 0;
    av_log_format_line2(context, level, format, args, line, sizeof line, &printPrefix);
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\r'))
        text.pop_back();
    if (text.empty())
        return;
    if (context != nullptr) {
        const AVClass* cls = *static_cast<const AVClass* const*>(context);
        if (cls != nullptr && cls->item_name != nullptr)
            text = std::string(cls->item_name(context)) + ": " + text;
    }
    std::lock_guard<std::mutex> hold(gLogLock);
    if (gLibraryError.empty())
        gLibraryError = text;
}

void holdBackLibraryMessages()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(holdLibraryMessage); });
}

void forgetLibraryError()
{
    std::lock_guard<std::mutex> hold(gLogLock);
    gLibraryError.clear();
}

// `text`, with the library's error message in brackets when there was one.
std::string withDetail(std::string text)
{
    std::string detail;
    {
        std::lock_guard<std::mutex> hold(gLogLock);
        detail.swap(gLibraryError);
    }
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

std::string avError(int err)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(err, buf, sizeof buf);
    return buf;
}

std::string formatName(AVPixelFormat format)
{
    const char* name = av_get_pix_fmt_name(format);
    return name != nullptr ? name : "(unknown)";
}

std::string extensionOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;

struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using AudioFramePtr = std::unique_ptr<AVFrame, FrameFree>;

// One audio stream decoded and encoded again with another codec. The decoded
// samples are converted to the encoder's sample format (same rate and
// channels) and cut into the encoder's frame size; their times count samples
// on from the first decoded frame's time.
class AudioRecode {
public:
    using Write = std::function<std::string(AVPacket*)>;

    AudioRecode() = default;
    AudioRecode(const AudioRecode&) = delete;
    AudioRecode& operator=(const AudioRecode&) = delete;
    ~AudioRecode()
    {
        avcodec_free_context(&m_dec);
        avcodec_free_context(&m_enc);
        swr_free(&m_swr);
        if (m_fifo != nullptr)
            av_audio_fifo_free(m_fifo);
    }

    // The decoder of `ist` and an encoder `codec` writing to a new stream of
    // `out`; `what` names the stream in messages.
    std::string open(const AVStream* ist, AVFormatContext* out, const AVCodec* codec, const std::string& what)
    {
        const AVCodec* decoder = avcodec_find_decoder(ist->codecpar->codec_id);
        if (decoder == nullptr)
            return what + " cannot be decoded";
        m_dec = avcodec_alloc_context3(decoder);
        m_enc = avcodec_alloc_context3(codec);
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        if (m_dec == nullptr || m_enc == nullptr || !m_frame || !m_packet)
            return "not enough memory for the audio";
        int err = avcodec_parameters_to_context(m_dec, ist->codecpar);
        if (err >= 0) {
            m_dec->pkt_timebase = ist->time_base;
            err = avcodec_open2(m_dec, decoder, nullptr);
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
        err = avcodec_open2(m_enc, codec, nullptr);
        if (err < 0)
            return withDetail(what + " cannot be encoded as " + codec->name + ": " + avError(err));
        m_frameSize = (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) != 0 || m_enc->frame_size <= 0
                          ? 1024
                          : m_enc->frame_size;
        m_fifo = av_audio_fifo_alloc(m_enc->sample_fmt, m_enc->ch_layout.nb_channels, m_frameSize);
        m_ost = avformat_new_stream(out, nullptr);
        if (m_fifo == nullptr || m_ost == nullptr)
            return "not enough memory for the audio";
        err = avcodec_parameters_from_context(m_ost->codecpar, m_enc);
        if (err < 0)
            return what + ": " + avError(err);
        m_ost->time_base = m_enc->time_base;
        m_what = what;
        return {};
    }

    AVStream* stream() const { return m_ost; }

    // Decodes `packet` (times in the input stream's time base) and writes
    // the packets encoded from it.
    std::string feed(const AVPacket* packet, const Write& write)
    {
        int err = avcodec_send_packet(m_dec, packet);
        if (err < 0 && err != AVERROR_EOF && err != AVERROR_INVALIDDATA)
            return m_what + " cannot be decoded: " + avError(err);
        for (;;) {
            err = avcodec_receive_frame(m_dec, m_frame.get());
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

    // Flushes the decoder and the encoder: the stream's last packets.
    std::string finish(const Write& write)
    {
        std::string e = feed(nullptr, write);
        if (e.empty())
            e = drain(true, write);
        if (e.empty())
            e = encode(nullptr, write);
        return e;
    }

private:
    // The decoded frame, in the encoder's sample format, into the queue.
    std::string convert()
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
            const int err = swr_alloc_set_opts2(&m_swr, &m_enc->ch_layout, m_enc->sample_fmt, m_enc->sample_rate, &from,
                                                static_cast<AVSampleFormat>(m_frame->format), m_frame->sample_rate, 0,
                                                nullptr);
            av_channel_layout_uninit(&from);
            if (err < 0 || swr_init(m_swr) < 0)
                return m_what + ": cannot convert its samples for " + m_enc->codec->name;
        }
        const int room = swr_get_out_samples(m_swr, m_frame->nb_samples);
        if (room <= 0)
            return {};
        if (av_audio_fifo_realloc(m_fifo, av_audio_fifo_size(m_fifo) + room) < 0)
            return "not enough memory for the audio";
        AudioFramePtr converted(av_frame_alloc());
        if (!converted)
            return "not enough memory for the audio";
        converted->format = m_enc->sample_fmt;
        converted->sample_rate = m_enc->sample_rate;
        converted->nb_samples = room;
        if (av_channel_layout_copy(&converted->ch_layout, &m_enc->ch_layout) < 0 ||
            av_frame_get_buffer(converted.get(), 0) < 0)
            return "not enough memory for the audio";
        const int got = swr_convert(m_swr, converted->extended_data, room,
                                    const_cast<const uint8_t**>(m_frame->extended_data), m_frame->nb_samples);
        if (got < 0)
            return m_what + ": cannot convert its samples: " + avError(got);
        if (got > 0 && av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(converted->extended_data), got) < got)
            return "not enough memory for the audio";
        return {};
    }

    // Encodes whole frames from the queue; at the end, what remains too.
    std::string drain(bool atEnd, const Write& write)
    {
        while (av_audio_fifo_size(m_fifo) >= m_frameSize || (atEnd && av_audio_fifo_size(m_fifo) > 0)) {
            const int count = std::min(m_frameSize, av_audio_fifo_size(m_fifo));
            AudioFramePtr frame(av_frame_alloc());
            if (!frame)
                return "not enough memory for the audio";
            frame->format = m_enc->sample_fmt;
            frame->sample_rate = m_enc->sample_rate;
            frame->nb_samples = count;
            if (av_channel_layout_copy(&frame->ch_layout, &m_enc->ch_layout) < 0 ||
                av_frame_get_buffer(frame.get(), 0) < 0)
                return "not enough memory for the audio";
            if (av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(frame->extended_data), count) < count)
                return m_what + ": cannot queue its samples";
            frame->pts = m_next;
            m_next += count;
            if (std::string e = encode(frame.get(), write); !e.empty())
                return e;
        }
        return {};
    }

    std::string encode(const AVFrame* frame, const Write& write)
    {
        int err = avcodec_send_frame(m_enc, frame);
        if (err < 0 && err != AVERROR_EOF)
            return withDetail(m_what + " cannot be encoded as " + m_enc->codec->name + ": " + avError(err));
        for (;;) {
            err = avcodec_receive_packet(m_enc, m_packet.get());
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

    AVCodecContext* m_dec = nullptr;
    AVCodecContext* m_enc = nullptr;
    SwrContext* m_swr = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    AVStream* m_ost = nullptr;
    AudioFramePtr m_frame;
    PacketPtr m_packet;
    AVRational m_inBase{1, 1};
    int64_t m_next = AV_NOPTS_VALUE;
    int m_frameSize = 1024;
    std::string m_what;
};

// ---------------------------------------------------------------------------

// ---------------------------------------------------------------------------
// Everything one run opens, closed in the right order whatever happens.

struct Session {
    AVFormatContext* in = nullptr;
    AVCodecContext* dec = nullptr;
    AVStream* ist = nullptr;
    AVFormatContext* out = nullptr;
    AVCodecContext* enc = nullptr;
    AVStream* ost = nullptr;
    std::vector<int> outIndex;  // output stream of each input stream, -1 when not written
    std::vector<std::unique_ptr<AudioRecode>> recoded;  // per input stream: its encoder when audio is encoded
    bool ioOpen = false;
    std::vector<std::string> notes;  // what could not be carried over, for the warning

    Session() = default;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session()
    {
        avcodec_free_context(&dec);
        avcodec_free_context(&enc);
        avformat_close_input(&in);
        if (out != nullptr) {
            if (ioOpen)
                avio_closep(&out->pb);
            avformat_free_context(out);
        }
    }
};

std::string openInput(const TranscodeJob& job, Session& s)
{
    forgetLibraryError();
    int err = avformat_open_input(&s.in, job.input.c_str(), nullptr, nullptr);
    if (err == AVERROR_INVALIDDATA)
        return job.input + ": not a video file, or a damaged one";
    if (err < 0)
        return job.input + ": " + avError(err);
    err = avformat_find_stream_info(s.in, nullptr);
    if (err < 0)
        return withDetail(job.input + ": cannot read the streams: " + avError(err));

    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(s.in, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (index == AVERROR_STREAM_NOT_FOUND)
        return job.input + ": has no video stream";
    if (index < 0 || decoder == nullptr) {
        const int probed = av_find_best_stream(s.in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        const char* codec = probed >= 0 ? avcodec_get_name(s.in->streams[probed]->codecpar->codec_id) : "unknown";
        return job.input + ": no decoder for its video codec (" + codec + ")";
    }
    s.ist = s.in->streams[index];
    if ((s.ist->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0)
        return job.input + ": has no video stream (only a cover picture)";

    s.dec = avcodec_alloc_context3(decoder);
    if (s.dec == nullptr)
        return "not enough memory for a decoder";
    err = avcodec_parameters_to_context(s.dec, s.ist->codecpar);
    if (err < 0)
        return job.input + ": " + avError(err);
    s.dec->pkt_timebase = s.ist->time_base;
    s.dec->thread_count = 0;
    s.dec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    forgetLibraryError();
    err = avcodec_open2(s.dec, decoder, nullptr);
    if (err < 0)
        return withDetail(job.input + ": cannot open the " + decoder->name + " decoder: " + avError(err));
    if (s.dec->width <= 0 || s.dec->height <= 0 || s.dec->pix_fmt == AV_PIX_FMT_NONE)
        return job.input + ": cannot tell the size and pixel format of its video";
    if (sws_isSupportedInput(s.dec->pix_fmt) == 0)
        return job.input + ": frames of pixel format " + formatName(s.dec->pix_fmt) + " cannot be converted";
    return {};
}

const AVCodec* findEncoder(const std::string& name)
{
    const AVCodec* codec = avcodec_find_encoder_by_name(name.c_str());
    if (codec == nullptr) {
        if (const AVCodecDescriptor* desc = avcodec_descriptor_get_by_name(name.c_str()))
            codec = avcodec_find_encoder(desc->id);
    }
    return codec;
}

// The output as the user named it (the job may write a temporary file).
std::string shownOutput(const TranscodeJob& job)
{
    return job.container.empty() ? job.output : job.container;
}

// The encoder: the one asked for, or the container's usual choice.
std::string chooseEncoder(const TranscodeJob& job, const AVOutputFormat* format, const AVCodec*& codec)
{
    const std::string ext = extensionOf(job.container.empty() ? job.output : job.container);
    if (!job.encode.codec.empty()) {
        codec = findEncoder(job.encode.codec);
        if (codec == nullptr)
            return "--codec " + job.encode.codec + ": no such encoder (ffmpeg -encoders lists them)";
        if (codec->type != AVMEDIA_TYPE_VIDEO)
            return "--codec " + job.encode.codec + ": not a video encoder";
    } else {
        const std::string container = format->name;
        std::string name;
        if (container == "mp4")
            name = "libx264";
        else if (container == "mov")
            name = "prores_ks";
        else if (container == "matroska")
            name = "ffv1";
        if (!name.empty()) {
            codec = avcodec_find_encoder_by_name(name.c_str());
            if (codec == nullptr)
                return "the " + name + " encoder for " + ext + " files is missing from this FFmpeg; choose another with --codec";
        } else {
            codec = format->video_codec != AV_CODEC_ID_NONE ? avcodec_find_encoder(format->video_codec) : nullptr;
            if (codec == nullptr)
                return "no video encoder is known for " + ext + " files; choose one with --codec";
        }
    }
    if (avformat_query_codec(format, codec->id, FF_COMPLIANCE_NORMAL) == 0)
        return std::string("--codec ") + codec->name + ": " + avcodec_get_name(codec->id) + " video cannot be stored in " + ext + " files";
    return {};
}

bool hasAlpha(AVPixelFormat format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    return desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
}

bool isProresKs(const AVCodec* codec)
{
    return std::strcmp(codec->name, "prores_ks") == 0;
}

// The output pixel format: the one asked for, or one that keeps the source's
// depth: the source's own when the encoder takes it, else the encoder's
// format that loses least of it. ProRes defaults to 4:2:2 at 10 bits (HQ).
std::string choosePixelFormat(const TranscodeJob& job, const AVCodec* codec, AVPixelFormat source, AVPixelFormat& chosen)
{
    std::vector<AVPixelFormat> allowed;
    if (codec->pix_fmts != nullptr) {
        for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
            if (sws_isSupportedOutput(*f) != 0)
                allowed.push_back(*f);
        }
    }
    const auto takes = [&](AVPixelFormat f) {
        return codec->pix_fmts == nullptr ? sws_isSupportedOutput(f) != 0 : std::find(allowed.begin(), allowed.end(), f) != allowed.end();
    };

    if (!job.encode.pixelFormat.empty()) {
        const AVPixelFormat f = av_get_pix_fmt(job.encode.pixelFormat.c_str());
        if (f == AV_PIX_FMT_NONE)
            return "--pix-fmt " + job.encode.pixelFormat + ": no such pixel format (ffmpeg -pix_fmts lists them)";
        if (!takes(f)) {
            std::string list;
            for (AVPixelFormat a : allowed)
                list += (list.empty() ? "" : ", ") + formatName(a);
            return "--pix-fmt " + job.encode.pixelFormat + ": the " + codec->name + " encoder does not take it" +
                   (list.empty() ? std::string() : "; it takes " + list);
        }
        chosen = f;
        return {};
    }
    if (isProresKs(codec) && takes(AV_PIX_FMT_YUV422P10)) {
        chosen = AV_PIX_FMT_YUV422P10;
        return {};
    }
    if (takes(source)) {
        chosen = source;
        return {};
    }
    if (codec->pix_fmts == nullptr || allowed.empty())
        return std::string("the ") + codec->name + " encoder takes no pixel format this command can write";
    allowed.push_back(AV_PIX_FMT_NONE);
    chosen = avcodec_find_best_pix_fmt_of_list(allowed.data(), source, hasAlpha(source) ? 1 : 0, nullptr);
    if (chosen == AV_PIX_FMT_NONE)
        return std::string("the ") + codec->name + " encoder takes no pixel format this command can write";
    return {};
}

// Colour tags of the output: those of the source, except where the output
// changes between RGB and luma/chroma, and for ProRes, which is always
// limited range.
PictureShape outputShape(const AVCodecContext* dec, const AVCodec* codec, AVPixelFormat format)
{
    PictureShape shape;
    shape.width = dec->width;
    shape.height = dec->height;
    shape.format = format;
    const bool srcRgb = rgbFormat(dec->pix_fmt);
    if (rgbFormat(format)) {
        shape.colorspace = AVCOL_SPC_RGB;
        shape.range = srcRgb ? dec->color_range : AVCOL_RANGE_JPEG;
    } else if (srcRgb) {
        shape.colorspace = AVCOL_SPC_BT709;
        shape.range = AVCOL_RANGE_MPEG;
    } else {
        shape.colorspace = dec->colorspace;
        shape.range = dec->color_range;
    }
    if (codec->id == AV_CODEC_ID_PRORES && !rgbFormat(format))
        shape.range = AVCOL_RANGE_MPEG;
    const char* name = av_get_pix_fmt_name(format);
    if (name != nullptr && std::strncmp(name, "yuvj", 4) == 0)
        shape.range = AVCOL_RANGE_JPEG;
    return shape;
}

std::string setUpEncoder(const TranscodeJob& job, Session& s, const AVCodec* codec, const PictureShape& shape)
{
    s.enc = avcodec_alloc_context3(codec);
    if (s.enc == nullptr)
        return "not enough memory for an encoder";
    AVCodecContext* enc = s.enc;
    enc->width = shape.width;
    enc->height = shape.height;
    enc->pix_fmt = shape.format;
    enc->sample_aspect_ratio = av_guess_sample_aspect_ratio(s.in, s.ist, nullptr);
    enc->time_base = s.ist->time_base;
    enc->framerate = av_guess_frame_rate(s.in, s.ist, nullptr);
    enc->colorspace = shape.colorspace;
    enc->color_range = shape.range;
    enc->color_primaries = s.dec->color_primaries;
    enc->color_trc = s.dec->color_trc;
    if (!rgbFormat(shape.format) && !rgbFormat(s.dec->pix_fmt))
        enc->chroma_sample_location = s.dec->chroma_sample_location;
    enc->field_order = s.dec->field_order;
    // The encoders pick their own thread counts: some (x264, the MPEG
    // family) write a bitstream that depends on it, and the output must not
    // depend on the command's --threads.
    enc->thread_count = 0;
    if ((s.out->oformat->flags & AVFMT_GLOBALHEADER) != 0)
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // A segment is joined to others as it stands: nothing in it may refer
    // to a frame outside it.
    if (job.segment.on)
        enc->flags |= AV_CODEC_FLAG_CLOSED_GOP;

    AVDictionary* options = nullptr;
    if (isProresKs(codec)) {
        if (shape.format == AV_PIX_FMT_YUV422P10)
            av_dict_set(&options, "profile", "hq", 0);
        av_dict_set(&options, "vendor", "apl0", 0);
    }
    if (std::strcmp(codec->name, "ffv1") == 0) {
        // Version 3 with slices (coded in parallel, each with its own CRC):
        // the archival form, and one that encodes on many cores.
        enc->level = 3;
        enc->slices = 24;
        av_dict_set(&options, "slicecrc", "1", 0);
    }
    if (job.encode.crf >= 0.0) {
        const AVOption* crf = av_opt_find(enc->priv_data, "crf", nullptr, 0, 0);
        if (crf == nullptr) {
            av_dict_free(&options);
            return std::string("--crf: the ") + codec->name + " encoder has no constant rate factor";
        }
        if (job.encode.crf < crf->min || job.encode.crf > crf->max) {
            av_dict_free(&options);
            char range[96];
            std::snprintf(range, sizeof range, "%g to %g", crf->min, std::min(crf->max, 63.0));
            return std::string("--crf: out of range for the ") + codec->name + " encoder (" + range + ")";
        }
        av_opt_set_double(enc->priv_data, "crf", job.encode.crf, 0);
    }

    forgetLibraryError();
    const int err = avcodec_open2(enc, codec, &options);
    const AVDictionaryEntry* left = av_dict_get(options, "", nullptr, AV_DICT_IGNORE_SUFFIX);
    const std::string unknown = left != nullptr ? left->key : "";
    av_dict_free(&options);
    if (err < 0)
        return withDetail(std::string("cannot open the ") + codec->name + " encoder for " + formatName(shape.format) + " frames: " + avError(err));
    if (!unknown.empty())
        return std::string("the ") + codec->name + " encoder has no option " + unknown;
    return {};
}

void copyMetadata(AVDictionary** to, const AVDictionary* from)
{
    av_dict_copy(to, from, 0);
    av_dict_set(to, "encoder", nullptr, 0);
}

void copySideData(const AVStream* from, AVStream* to)
{
    for (const AVPacketSideDataType type : {AV_PKT_DATA_DISPLAYMATRIX, AV_PKT_DATA_STEREO3D, AV_PKT_DATA_SPHERICAL,
                                            AV_PKT_DATA_MASTERING_DISPLAY_METADATA, AV_PKT_DATA_CONTENT_LIGHT_LEVEL}) {
        size_t size = 0;
        const uint8_t* data = av_stream_get_side_data(from, type, &size);
        if (data == nullptr || size == 0)
            continue;
        if (uint8_t* copy = av_stream_new_side_data(to, type, size))
            std::memcpy(copy, data, size);
    }
}

// True for the containers whose muxer writes a display matrix (rotation).
bool storesRotation(const AVOutputFormat* format)
{
    for (const char* name : {"mov", "mp4", "ipod", "ismv", "psp", "3gp", "3g2", "f4v"}) {
        if (std::strcmp(format->name, name) == 0)
            return true;
    }
    return false;
}

// The audio and subtitle streams of the input beside its video stream
// (s.ist, already written as s.ost), and its metadata and, when `chapters`,
// its chapters; other kinds of stream are left out with a note.
std::string addCopiedStreams(const std::string& input, Session& s, const AVOutputFormat* format,
                             const std::string& ext, bool chapters, AudioMode audio)
{
    int err = 0;
    s.outIndex.assign(s.in->nb_streams, -1);
    s.recoded.clear();
    s.recoded.resize(s.in->nb_streams);
    s.outIndex[static_cast<size_t>(s.ist->index)] = s.ost->index;
    for (unsigned i = 0; i < s.in->nb_streams; ++i) {
        const AVStream* ist = s.in->streams[i];
        if (ist == s.ist)
            continue;
        const AVMediaType type = ist->codecpar->codec_type;
        if (type != AVMEDIA_TYPE_AUDIO && type != AVMEDIA_TYPE_SUBTITLE) {
            const char* kind = av_get_media_type_string(type);
            s.notes.push_back("stream " + std::to_string(i) + " (" + (kind != nullptr ? kind : "unknown") +
                              ") is neither audio nor subtitles and was not copied");
            continue;
        }
        const char* kind = type == AVMEDIA_TYPE_AUDIO ? "audio" : "subtitle";
        const std::string what = input + ": its " + kind + " stream " + std::to_string(i) + " (" +
                                 avcodec_get_name(ist->codecpar->codec_id) + ")";
        if (type == AVMEDIA_TYPE_AUDIO && audio == AudioMode::None)
            continue;
        if (type == AVMEDIA_TYPE_AUDIO && audio == AudioMode::Encode) {
            const AVCodec* codec = format->audio_codec != AV_CODEC_ID_NONE ? avcodec_find_encoder(format->audio_codec)
                                                                            : nullptr;
            if (codec == nullptr)
                return what + " cannot be encoded: " + ext + " files have no usual audio codec here (give --audio none)";
            auto recode = std::make_unique<AudioRecode>();
            if (std::string e = recode->open(ist, s.out, codec, what); !e.empty())
                return e;
            recode->stream()->disposition = ist->disposition;
            copyMetadata(&recode->stream()->metadata, ist->metadata);
            s.outIndex[i] = recode->stream()->index;
            s.recoded[i] = std::move(recode);
            continue;
        }
        if (avformat_query_codec(format, ist->codecpar->codec_id, FF_COMPLIANCE_NORMAL) == 0)
            return what + " cannot be stored in " + ext + " files" +
                   (type == AVMEDIA_TYPE_AUDIO ? " (give --audio encode or --audio none)" : "");
        AVStream* ost = avformat_new_stream(s.out, nullptr);
        if (ost == nullptr)
            return "not enough memory for the output";
        err = avcodec_parameters_copy(ost->codecpar, ist->codecpar);
        if (err < 0)
            return std::string("cannot copy a stream: ") + avError(err);
        ost->codecpar->codec_tag = 0;
        ost->time_base = ist->time_base;
        ost->disposition = ist->disposition;
        copyMetadata(&ost->metadata, ist->metadata);
        s.outIndex[i] = ost->index;
    }
    copyMetadata(&s.out->metadata, s.in->metadata);
    if (chapters && s.in->nb_chapters > 0) {
        s.out->chapters = static_cast<AVChapter**>(av_calloc(s.in->nb_chapters, sizeof(AVChapter*)));
        if (s.out->chapters == nullptr)
            return "not enough memory for the output";
        for (unsigned i = 0; i < s.in->nb_chapters; ++i) {
            const AVChapter* from = s.in->chapters[i];
            auto* to = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
            if (to == nullptr)
                return "not enough memory for the output";
            to->id = from->id;
            to->time_base = from->time_base;
            to->start = from->start;
            to->end = from->end;
            copyMetadata(&to->metadata, from->metadata);
            s.out->chapters[s.out->nb_chapters++] = to;
        }
    }
    return {};
}

std::string openOutput(const TranscodeJob& job, Session& s, PictureShape& shape)
{
    const std::string named = job.container.empty() ? job.output : job.container;
    const std::string ext = extensionOf(named);
    const AVOutputFormat* format = av_guess_format(nullptr, named.c_str(), nullptr);
    if (format == nullptr || (format->flags & AVFMT_NOFILE) != 0)
        return named + ": no video container is known for " + (ext.empty() ? std::string("a name without extension") : ext + " files");
    int err = avformat_alloc_output_context2(&s.out, format, nullptr, job.output.c_str());
    if (err < 0)
        return named + ": " + avError(err);

    const AVCodec* codec = nullptr;
    std::string error = chooseEncoder(job, format, codec);
    if (!error.empty())
        return error;
    AVPixelFormat pixelFormat = AV_PIX_FMT_NONE;
    error = choosePixelFormat(job, codec, s.dec->pix_fmt, pixelFormat);
    if (!error.empty())
        return error;
    shape = outputShape(s.dec, codec, pixelFormat);
    error = setUpEncoder(job, s, codec, shape);
    if (!error.empty())
        return error;

    s.ost = avformat_new_stream(s.out, nullptr);
    if (s.ost == nullptr)
        return "not enough memory for the output";
    err = avcodec_parameters_from_context(s.ost->codecpar, s.enc);
    if (err < 0)
        return named + ": " + avError(err);
    s.ost->time_base = s.enc->time_base;
    s.ost->avg_frame_rate = s.ist->avg_frame_rate;
    s.ost->r_frame_rate = s.ist->r_frame_rate;
    s.ost->sample_aspect_ratio = s.enc->sample_aspect_ratio;
    s.ost->disposition = s.ist->disposition;
    copyMetadata(&s.ost->metadata, s.ist->metadata);
    copySideData(s.ist, s.ost);
    if (av_stream_get_side_data(s.ist, AV_PKT_DATA_DISPLAYMATRIX, nullptr) != nullptr && !storesRotation(format))
        s.notes.push_back("the video's rotation cannot be stored in " + ext + " files (.mp4 and .mov keep it)");

    if (job.segment.on) {
        s.outIndex.assign(s.in->nb_streams, -1);
        s.outIndex[static_cast<size_t>(s.ist->index)] = s.ost->index;
    } else if (std::string e = addCopiedStreams(job.input, s, format, ext, job.frames.all(), job.audio); !e.empty()) {
        return e;
    }

    err = avio_open(&s.out->pb, job.output.c_str(), AVIO_FLAG_WRITE);
    if (err < 0)
        return "cannot write " + shownOutput(job) + ": " + avError(err);
    s.ioOpen = true;
    forgetLibraryError();
    err = avformat_write_header(s.out, nullptr);
    if (err < 0)
        return withDetail("cannot start writing " + named + ": " + avError(err));
    return {};
}

// ---------------------------------------------------------------------------
// The run: this thread reads and decodes, the look threads process frames,
// one thread encodes; copied packets and encoded ones meet at the muxer.

class RunState {
public:
    RunState(const std::atomic<bool>* stop, FramePipe& pipe) : m_stop(stop), m_pipe(pipe) {}

    void fail(std::string error)
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            if (m_error.empty())
                m_error = std::move(error);
        }
        m_failed = true;
        m_pipe.abort();
    }
    bool failed() const { return m_failed; }
    bool stopped() const { return m_stop != nullptr && m_stop->load(); }
    bool ending() const { return failed() || stopped(); }
    std::string error()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_error;
    }

private:
    const std::atomic<bool>* m_stop;
    FramePipe& m_pipe;
    std::mutex m_lock;
    std::string m_error;
    std::atomic<bool> m_failed{false};
};

class Muxer {
public:
    explicit Muxer(AVFormatContext* out) : m_out(out) {}
    int write(AVPacket* packet)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return av_interleaved_write_frame(m_out, packet);
    }

private:
    AVFormatContext* m_out;
    std::mutex m_lock;
};

int64_t expectedFrames(const Session& s, const FrameRange& range)
{
    int64_t count = s.ist->nb_frames;
    if (count <= 0) {
        double seconds = 0.0;
        if (s.ist->duration != AV_NOPTS_VALUE)
            seconds = static_cast<double>(s.ist->duration) * av_q2d(s.ist->time_base);
        else if (s.in->duration != AV_NOPTS_VALUE)
            seconds = static_cast<double>(s.in->duration) / AV_TIME_BASE;
        const AVRational rate = av_guess_frame_rate(s.in, s.ist, nullptr);
        if (rate.num > 0 && rate.den > 0 && seconds > 0.0)
            count = std::llround(seconds * av_q2d(rate));
    }
    if (count <= 0)
        return range.last != INT64_MAX ? range.last - range.first + 1 : 0;
    const int64_t last = std::min(range.last, count - 1);
    return last >= range.first ? last - range.first + 1 : 0;
}

// Reads the input; decodes and sends the frames in range down the pipe;
// writes the audio and subtitle packets that belong with them.
class Reader {
public:
    Reader(const TranscodeJob& job, Session& s, FramePipe& pipe, Muxer& mux, RunState& state)
        : m_job(job), m_s(s), m_pipe(pipe), m_mux(mux), m_state(state), m_range(job.frames),
          m_pastEnd(s.in->nb_streams, false)
    {
        m_origin = s.ist->start_time != AV_NOPTS_VALUE ? s.ist->start_time : 0;
        m_windowed = !m_range.all();
    }

    void run()
    {
        PacketPtr packet(av_packet_alloc());
        m_frame.reset(av_frame_alloc());
        if (!packet || !m_frame) {
            m_state.fail("not enough memory to read the video");
            return;
        }
        if (m_job.segment.on && m_job.segment.start > m_origin)
            seekTo(m_job.segment.start);
        while (!m_state.ending()) {
            const int err = av_read_frame(m_s.in, packet.get());
            if (err == AVERROR_EOF)
                break;
            if (err < 0) {
                m_state.fail(m_job.input + ": cannot read it: " + avError(err));
                return;
            }
            if (packet->stream_index == m_s.ist->index) {
                if (!m_videoDone)
                    decode(packet.get());
                av_packet_unref(packet.get());
                if (m_rewind && !m_state.ending())
                    seekTo(m_origin);
            } else if (m_s.outIndex[static_cast<size_t>(packet->stream_index)] >= 0) {
                copy(std::move(packet));
                packet.reset(av_packet_alloc());
                if (!packet) {
                    m_state.fail("not enough memory to read the video");
                    return;
                }
            } else {
                av_packet_unref(packet.get());
            }
            if (m_videoDone && copiesDone())
                break;
        }
        if (!m_state.ending() && !m_videoDone)
            decode(nullptr);
        if (!m_state.ending() && m_windowed)
            settle(true);
        finishRecoded();
        m_pipe.close();
    }

    int64_t decoded() const { return m_decoded; }
    int64_t damaged() const { return m_damaged; }

private:
    void decode(const AVPacket* packet)
    {
        const int err = avcodec_send_packet(m_s.dec, packet);
        if (err == AVERROR_INVALIDDATA) {
            ++m_damaged;
            return;
        }
        if (err < 0 && err != AVERROR_EOF) {
            m_state.fail(m_job.input + ": cannot decode its video: " + avError(err));
            return;
        }
        while (!m_state.ending() && !m_videoDone && !m_rewind) {
            const int got = avcodec_receive_frame(m_s.dec, m_frame.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return;
            if (got == AVERROR_INVALIDDATA) {
                ++m_damaged;
                continue;
            }
            if (got < 0) {
                m_state.fail(m_job.input + ": cannot decode its video: " + avError(got));
                return;
            }
            take();
        }
    }

    // The frame just decoded: numbered, timed, and sent on when in range.
    void take()
    {
        // A frame the decoder concealed damage in counts as damage too.
        if (m_frame->decode_error_flags != 0 || (m_frame->flags & AV_FRAME_FLAG_CORRUPT) != 0)
            ++m_damaged;
        const int64_t index = m_decoded++;
        int64_t pts = m_frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            pts = m_lastPts == AV_NOPTS_VALUE ? m_origin : m_lastPts + std::max<int64_t>(m_lastDuration, 1);
        if (m_lastPts != AV_NOPTS_VALUE && pts <= m_lastPts)
            pts = m_lastPts + 1;
        m_lastDuration = m_frame->pkt_duration > 0 ? m_frame->pkt_duration : (m_lastPts != AV_NOPTS_VALUE ? pts - m_lastPts : 0);
        m_lastPts = pts;
        if (m_job.segment.on) {
            takeInSegment(pts);
            return;
        }
        if (index < m_range.first) {
            av_frame_unref(m_frame.get());
            settle(false);
            return;
        }
        if (index == m_range.first && m_windowed) {
            m_shift = pts - m_origin;
            m_startKnown = true;
        }
        if (index == m_range.last) {
            m_end = pts + std::max<int64_t>(m_lastDuration, 1);
            m_videoDone = true;
        }
        settle(false);
        send(pts - m_shift);
    }

    // A frame of a segment: kept with its time when it lies in the segment.
    // The first frame at or after the start must be the start itself; when
    // the key frame the seek found comes later, decoding begins again from
    // the start of the video.
    void takeInSegment(int64_t pts)
    {
        const TimeSegment& seg = m_job.segment;
        if (pts < seg.start) {
            av_frame_unref(m_frame.get());
            return;
        }
        if (!m_segmentStarted) {
            m_segmentStarted = true;
            if (pts != seg.start && m_sought) {
                av_frame_unref(m_frame.get());
                m_rewind = true;
                return;
            }
        }
        if (pts >= seg.end) {
            av_frame_unref(m_frame.get());
            m_videoDone = true;
            return;
        }
        send(pts);
    }

    // Sends the frame just decoded down the pipe, at time `pts`.
    void send(int64_t pts)
    {
        m_frame->pts = pts;
        FramePtr frame(av_frame_alloc());
        if (!frame) {
            m_state.fail("not enough memory to read the video");
            return;
        }
        av_frame_move_ref(frame.get(), m_frame.get());
        m_pipe.push(std::move(frame));
    }

    // Moves the input to the key frame at or before `pts` (the first frame
    // at m_origin) and forgets what the decoder holds.
    void seekTo(int64_t pts)
    {
        const int err = av_seek_frame(m_s.in, m_s.ist->index, pts, AVSEEK_FLAG_BACKWARD);
        if (err < 0 && pts != m_origin) {
            seekTo(m_origin);
            return;
        }
        if (err < 0) {
            m_state.fail(m_job.input + ": cannot seek in it: " + avError(err));
            return;
        }
        avcodec_flush_buffers(m_s.dec);
        m_sought = pts != m_origin;
        m_rewind = false;
        m_segmentStarted = false;
        m_lastPts = AV_NOPTS_VALUE;
        m_lastDuration = 0;
    }

    // In the video's time base: when a copied packet starts.
    int64_t startOf(const AVPacket* packet) const
    {
        const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
        if (t == AV_NOPTS_VALUE)
            return AV_NOPTS_VALUE;
        return av_rescale_q(t, m_s.in->streams[packet->stream_index]->time_base, m_s.ist->time_base);
    }

    // Without a frame range every packet is written at once. With one, a
    // packet waits until the video shows whether it lies between the start
    // of the first frame and the end of the last one in range.
    void copy(PacketPtr packet)
    {
        if (!m_windowed) {
            write(packet.get());
            return;
        }
        m_held.push_back(std::move(packet));
        settle(false);
    }

    // Writes or drops the waiting packets that the frames decoded so far
    // decide; at the end of the input, all of them.
    void settle(bool atEnd)
    {
        std::deque<PacketPtr> waiting;
        for (PacketPtr& p : m_held) {
            const int64_t t = startOf(p.get());
            if (!m_startKnown) {
                // Frames come out in presentation order, so the first frame
                // in range starts after every frame decoded before it.
                if (!atEnd && (m_lastPts == AV_NOPTS_VALUE || t == AV_NOPTS_VALUE || t >= m_lastPts))
                    waiting.push_back(std::move(p));
                continue;
            }
            const int64_t start = m_shift + m_origin;
            if (t != AV_NOPTS_VALUE && t < start)
                continue;
            if (m_videoDone) {
                if (t != AV_NOPTS_VALUE && t >= m_end)
                    m_pastEnd[static_cast<size_t>(p->stream_index)] = true;
                else
                    write(p.get());
            } else if (atEnd || t == AV_NOPTS_VALUE || t <= m_lastPts) {
                write(p.get());
            } else {
                waiting.push_back(std::move(p));
            }
        }
        m_held.swap(waiting);
    }

    void write(AVPacket* packet)
    {
        const AVStream* ist = m_s.in->streams[packet->stream_index];
        const int out = m_s.outIndex[static_cast<size_t>(packet->stream_index)];
        if (m_shift != 0) {
            const int64_t shift = av_rescale_q(m_shift, m_s.ist->time_base, ist->time_base);
            if (packet->pts != AV_NOPTS_VALUE)
                packet->pts -= shift;
            if (packet->dts != AV_NOPTS_VALUE)
                packet->dts -= shift;
        }
        if (AudioRecode* recode = m_s.recoded[static_cast<size_t>(packet->stream_index)].get()) {
            if (std::string e = recode->feed(packet, muxing()); !e.empty())
                m_state.fail(e);
            return;
        }
        av_packet_rescale_ts(packet, ist->time_base, m_s.out->streams[out]->time_base);
        packet->stream_index = out;
        packet->pos = -1;
        const int err = m_mux.write(packet);
        if (err < 0)
            m_state.fail("cannot write " + shownOutput(m_job) + ": " + avError(err));
    }

    AudioRecode::Write muxing()
    {
        return [this](AVPacket* packet) {
            const int err = m_mux.write(packet);
            return err < 0 ? "cannot write " + shownOutput(m_job) + ": " + avError(err) : std::string();
        };
    }

    // The last packets of the audio streams encoded again.
    void finishRecoded()
    {
        for (const auto& recode : m_s.recoded) {
            if (recode == nullptr || m_state.ending())
                continue;
            if (std::string e = recode->finish(muxing()); !e.empty())
                m_state.fail(e);
        }
    }

    bool copiesDone() const
    {
        if (!m_windowed)
            return false;
        for (unsigned i = 0; i < m_s.in->nb_streams; ++i) {
            if (m_s.outIndex[i] >= 0 && m_s.in->streams[i] != m_s.ist && !m_pastEnd[i])
                return false;
        }
        return true;
    }

    const TranscodeJob& m_job;
    Session& m_s;
    FramePipe& m_pipe;
    Muxer& m_mux;
    RunState& m_state;
    FrameRange m_range;
    FramePtr m_frame;
    std::vector<bool> m_pastEnd;
    std::deque<PacketPtr> m_held;
    int64_t m_origin = 0;
    int64_t m_shift = 0;
    int64_t m_end = std::numeric_limits<int64_t>::max();
    int64_t m_lastPts = AV_NOPTS_VALUE;
    int64_t m_lastDuration = 0;
    int64_t m_decoded = 0;
    int64_t m_damaged = 0;
    bool m_windowed = false;
    bool m_sought = false;          // a segment's start was sought
    bool m_segmentStarted = false;  // a frame at or after the segment's start was decoded
    bool m_rewind = false;          // the seek went too far: decode from the start instead
    bool m_startKnown = false;
    bool m_videoDone = false;
};

// Sends finished frames to the encoder in order and its packets to the muxer.
class Encoder {
public:
    Encoder(const TranscodeJob& job, Session& s, FramePipe& pipe, Muxer& mux, RunState& state, int64_t total)
        : m_job(job), m_s(s), m_pipe(pipe), m_mux(mux), m_state(state), m_total(total)
    {
        const AVRational rate = s.enc->framerate;
        if (rate.num > 0 && rate.den > 0)
            m_frameDuration = av_rescale_q(1, av_inv_q(rate), s.enc->time_base);
    }

    void run()
    {
        m_packet.reset(av_packet_alloc());
        if (!m_packet) {
            m_state.fail("not enough memory to encode the video");
            return;
        }
        FramePtr frame;
        while (m_pipe.next(frame)) {
            const int err = avcodec_send_frame(m_s.enc, frame.get());
            frame.reset();
            if (err < 0) {
                m_state.fail("cannot encode the video: " + avError(err));
                return;
            }
            if (!drain())
                return;
            ++m_frames;
            if (m_job.progress)
                m_job.progress(m_frames, std::max(m_total, m_frames));
        }
        if (m_state.ending())
            return;
        const int err = avcodec_send_frame(m_s.enc, nullptr);
        if (err < 0 && err != AVERROR_EOF) {
            m_state.fail("cannot encode the video: " + avError(err));
            return;
        }
        drain();
    }

    int64_t frames() const { return m_frames; }

private:
    bool drain()
    {
        for (;;) {
            const int got = avcodec_receive_packet(m_s.enc, m_packet.get());
            if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
                return true;
            if (got < 0) {
                m_state.fail("cannot encode the video: " + avError(got));
                return false;
            }
            if (m_packet->duration <= 0)
                m_packet->duration = m_frameDuration;
            av_packet_rescale_ts(m_packet.get(), m_s.enc->time_base, m_s.ost->time_base);
            m_packet->stream_index = m_s.ost->index;
            const int err = m_mux.write(m_packet.get());
            if (err < 0) {
                m_state.fail("cannot write " + shownOutput(m_job) + ": " + avError(err));
                return false;
            }
        }
    }

    const TranscodeJob& m_job;
    Session& m_s;
    FramePipe& m_pipe;
    Muxer& m_mux;
    RunState& m_state;
    int64_t m_total;
    int64_t m_frameDuration = 0;
    int64_t m_frames = 0;
    PacketPtr m_packet;
};

// How many frames may be worked on and held at once: as many as asked, as
// long as their buffers stay within a quarter of the machine's memory (at
// most 4 GiB). Each frame in flight is counted at 16-bit RGBA size, which
// bounds the decoded, working and encoded pictures alike.
struct FrameBudget {
    unsigned workers = 0;  // 0: not even one frame fits
    size_t inFlight = 0;
};

FrameBudget frameBudget(const PictureShape& shape, unsigned threads)
{
    constexpr uint64_t kMaxBudget = uint64_t{4} << 30;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    uint64_t budget = kMaxBudget;
    if (pages > 0 && pageSize > 0)
        budget = std::min(budget, static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) / 4);
    const uint64_t frameBytes = static_cast<uint64_t>(shape.width) * static_cast<uint64_t>(shape.height) * 8;
    const uint64_t frames = frameBytes == 0 ? 0 : budget / frameBytes;
    FrameBudget result;
    // Each worker holds a working picture; the pipe holds one more frame
    // than there are workers at the least. Two frames beyond the workers'
    // keep the encoder fed while one frame is late; more would only hold
    // memory (at 4K each is tens of megabytes), not speed.
    if (frames < 3)
        return result;
    result.workers = static_cast<unsigned>(std::min<uint64_t>(std::max(1u, threads), (frames - 1) / 2));
    result.inFlight = static_cast<size_t>(std::min<uint64_t>(uint64_t{result.workers} + 2, frames - result.workers));
    return result;
}

InputGamma gammaFor(const TranscodeJob& job, const AVCodecContext* dec)
{
    return job.gamma.value_or(dec->color_trc == AVCOL_TRC_LINEAR ? InputGamma::Linear : InputGamma::Gamma22);
}

TranscodeResult failed(std::string error)
{
    TranscodeResult result;
    result.status = TranscodeResult::Status::Failed;
    result.error = std::move(error);
    return result;
}

// Decodes, applies the look and encodes every frame in range; the output is
// open and its header written.
TranscodeResult runPipeline(const TranscodeJob& job, Session& s, const PictureShape& shape)
{
    const FrameBudget budget = frameBudget(shape, job.threads);
    if (budget.workers == 0)
        return failed(job.input + ": frames of " + std::to_string(shape.width) + "x" + std::to_string(shape.height) +
                      " are too large for this machine's memory");
    const Depth depth = deepFormat(s.dec->pix_fmt) ? Depth::F32 : Depth::U8;
    const BakedLook look(job.look, depth, gammaFor(job, s.dec));
    std::unique_ptr<TexturedLook> texture;
    if (job.texture.active())
        texture = std::make_unique<TexturedLook>(job.look, job.texture, depth, gammaFor(job, s.dec));
    FramePipe pipe(budget.inFlight, job.stop);
    RunState state(job.stop, pipe);
    Muxer mux(s.out);
    Reader reader(job, s, pipe, mux, state);
    Encoder encoder(job, s, pipe, mux, state, expectedFrames(s, job.frames));

    // A frame's grain is keyed by its index in the source.
    const uint64_t firstIndex = job.segment.on ? job.segment.firstIndex : static_cast<uint64_t>(job.frames.first);
    std::vector<std::thread> workers;
    for (unsigned i = 0; i < budget.workers; ++i) {
        workers.emplace_back([&] {
            FrameLook frameLook(look, shape, texture.get());
            FrameJob item;
            while (pipe.take(item)) {
                FramePtr out(av_frame_alloc());
                const std::string failure = out ? frameLook.process(*item.frame, *out, firstIndex + item.seq) : "not enough memory for a frame";
                item.frame.reset();
                if (!failure.empty()) {
                    state.fail(failure);
                    return;
                }
                pipe.finish(item.seq, std::move(out));
            }
        });
    }
    std::thread encoding([&] { encoder.run(); });
    reader.run();
    for (std::thread& t : workers)
        t.join();
    encoding.join();

    if (state.failed())
        return failed(state.error());
    TranscodeResult result;
    result.frames = encoder.frames();
    if (state.stopped()) {
        result.status = TranscodeResult::Status::Stopped;
        return result;
    }
    if (encoder.frames() == 0) {
        if (!job.frames.all() && reader.decoded() > 0)
            return failed(job.input + ": no frames in range " + std::to_string(job.frames.first) + "-" +
                          (job.frames.last == INT64_MAX ? std::string() : std::to_string(job.frames.last)) +
                          "; it has " + std::to_string(reader.decoded()) + " frames");
        return failed(job.input + ": no frame of its video could be decoded");
    }
    // A source that ends before the frames its header declares, or whose
    // packets do not all decode, is damaged: a failure unless salvaged. The
    // count from a duration may be off by rounding, hence the margin. A
    // segment holds only part of what the header declares.
    const int64_t declared = job.segment.on ? 0 : expectedFrames(s, job.frames);
    const int64_t lost = declared > 0 ? declared - encoder.frames() : 0;
    const int64_t margin = std::max<int64_t>(1, declared / 200);
    std::string damage;
    if (lost > margin)
        damage = "it ends after " + std::to_string(encoder.frames()) + " of the " + std::to_string(declared) +
                 " frames it declares (" + std::to_string(lost) + " lost)";
    if (reader.damaged() > 0)
        damage += (damage.empty() ? "" : "; ") + std::to_string(reader.damaged()) + " damaged video packets";
    if (!damage.empty()) {
        if (!job.salvage)
            return failed(job.input + ": damaged: " + damage + " (give --salvage to write what can be decoded)");
        s.notes.push_back("salvaged what could be decoded: " + damage);
    }
    result.status = TranscodeResult::Status::Done;
    return result;
}

// Ends the output of a run that is done: the trailer written, the file
// closed, and what could not be carried over from `input` in the warning.
TranscodeResult finishOutput(Session& s, const std::string& input, const std::string& output, TranscodeResult result)
{
    forgetLibraryError();
    int err = av_write_trailer(s.out);
    if (err < 0)
        return failed(withDetail("cannot finish writing " + output + ": " + avError(err)));
    // A write that failed on the way (a full disk) is kept in the I/O
    // context; closing it does not report it.
    avio_flush(s.out->pb);
    const int writeError = s.out->pb->error;
    err = avio_closep(&s.out->pb);
    s.ioOpen = false;
    if (writeError < 0)
        err = writeError;
    if (err < 0)
        return failed("cannot finish writing " + output + ": " + avError(err));
    for (const std::string& note : s.notes)
        result.warning += (result.warning.empty() ? input + ": " : "; ") + note;
    return result;
}

TranscodeResult transcodeIn(const TranscodeJob& job)
{
    Session s;
    std::string error = openInput(job, s);
    if (!error.empty())
        return failed(error);
    PictureShape shape;
    error = openOutput(job, s, shape);
    if (!error.empty())
        return failed(error);
    TranscodeResult result = runPipeline(job, s, shape);
    if (result.status != TranscodeResult::Status::Done)
        return result;
    return finishOutput(s, job.input, shownOutput(job), result);
}

// The video stream that transcode renders: the best one with a decoder.
int videoStreamOf(AVFormatContext* in)
{
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    return index >= 0 && decoder != nullptr ? index : -1;
}

std::string openForCopy(const std::string& path, AVFormatContext*& in)
{
    forgetLibraryError();
    int err = avformat_open_input(&in, path.c_str(), nullptr, nullptr);
    if (err == AVERROR_INVALIDDATA)
        return path + ": not a video file, or a damaged one";
    if (err < 0)
        return path + ": " + avError(err);
    err = avformat_find_stream_info(in, nullptr);
    if (err < 0)
        return withDetail(path + ": cannot read the streams: " + avError(err));
    return {};
}

FrameTimes frameTimesIn(const std::string& path)
{
    FrameTimes times;
    Session s;
    times.error = openForCopy(path, s.in);
    if (!times.error.empty())
        return times;
    const int index = videoStreamOf(s.in);
    if (index < 0) {
        times.error = path + ": has no video stream that can be decoded";
        return times;
    }
    PacketPtr packet(av_packet_alloc());
    if (!packet) {
        times.error = "not enough memory";
        return times;
    }
    for (;;) {
        const int err = av_read_frame(s.in, packet.get());
        if (err == AVERROR_EOF)
            break;
        if (err < 0) {
            times.error = path + ": cannot read it: " + avError(err);
            return times;
        }
        if (packet->stream_index == index && (packet->flags & AV_PKT_FLAG_DISCARD) == 0) {
            const int64_t t = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (t == AV_NOPTS_VALUE) {
                times.error = path + ": its video packets carry no times, so it cannot be cut in segments";
                return times;
            }
            times.pts.push_back(t);
        }
        av_packet_unref(packet.get());
    }
    std::sort(times.pts.begin(), times.pts.end());
    return times;
}

// True when two segments' video streams can follow each other in one stream.
bool sameStream(const AVCodecParameters* a, const AVCodecParameters* b)
{
    return a->codec_id == b->codec_id && a->width == b->width && a->height == b->height && a->format == b->format &&
           a->extradata_size == b->extradata_size &&
           (a->extradata_size == 0 || std::memcmp(a->extradata, b->extradata, static_cast<size_t>(a->extradata_size)) == 0);
}

// The video packets of the segments one after another, checked to follow
// on: each segment begins with a key frame and after the one before it.
class SegmentChain {
public:
    SegmentChain(const JoinJob& job, const AVCodecParameters* first) : m_job(job), m_first(first) {}
    ~SegmentChain() { avformat_close_input(&m_in); }
    SegmentChain(const SegmentChain&) = delete;
    SegmentChain& operator=(const SegmentChain&) = delete;

    // The next packet in `packet` (in `timeBase`); false at the end or on an error.
    bool next(AVPacket* packet, AVRational& timeBase)
    {
        for (;;) {
            if (m_in == nullptr) {
                if (m_next >= m_job.segments.size())
                    return false;
                if (!open(m_job.segments[m_next++]))
                    return false;
            }
            const int err = av_read_frame(m_in, packet);
            if (err == AVERROR_EOF) {
                if (m_packetsInSegment == 0) {
                    m_error = m_job.segments[m_next - 1] + ": holds no video";
                    return false;
                }
                avformat_close_input(&m_in);
                continue;
            }
            if (err < 0) {
                m_error = m_job.segments[m_next - 1] + ": cannot read it: " + avError(err);
                return false;
            }
            if (packet->stream_index != m_stream) {
                av_packet_unref(packet);
                continue;
            }
            timeBase = m_in->streams[m_stream]->time_base;
            if (m_packetsInSegment++ == 0 && (packet->flags & AV_PKT_FLAG_KEY) == 0) {
                m_error = m_job.segments[m_next - 1] + ": does not begin with a key frame";
                return false;
            }
            const AVRational common{1, AV_TIME_BASE};
            const int64_t dts = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
            if (dts != AV_NOPTS_VALUE) {
                const int64_t t = av_rescale_q(dts, timeBase, common);
                if (m_lastDts != AV_NOPTS_VALUE && t <= m_lastDts && m_packetsInSegment == 1) {
                    m_error = m_job.segments[m_next - 1] + ": overlaps the segment before it";
                    return false;
                }
                m_lastDts = t;
            }
            return true;
        }
    }

    const std::string& error() const { return m_error; }

private:
    bool open(const std::string& path)
    {
        m_error = openForCopy(path, m_in);
        if (!m_error.empty())
            return false;
        m_stream = av_find_best_stream(m_in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (m_stream < 0) {
            m_error = path + ": holds no video";
            return false;
        }
        if (!sameStream(m_in->streams[m_stream]->codecpar, m_first)) {
            m_error = path + ": its video is not encoded as the first segment's";
            return false;
        }
        m_packetsInSegment = 0;
        return true;
    }

    const JoinJob& m_job;
    const AVCodecParameters* m_first;
    AVFormatContext* m_in = nullptr;
    int m_stream = -1;
    size_t m_next = 0;
    int64_t m_packetsInSegment = 0;
    int64_t m_lastDts = AV_NOPTS_VALUE;
    std::string m_error;
};

TranscodeResult joinIn(const JoinJob& job)
{
    if (job.segments.empty())
        return failed("no segments to join");
    Session s;
    std::string error = openForCopy(job.source, s.in);
    if (!error.empty())
        return failed(error);
    const int index = videoStreamOf(s.in);
    if (index < 0)
        return failed(job.source + ": has no video stream that can be decoded");
    s.ist = s.in->streams[index];

    // The first segment gives the video stream's parameters.
    AVFormatContext* first = nullptr;
    error = openForCopy(job.segments[0], first);
    const int firstStream = error.empty() ? av_find_best_stream(first, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
    if (error.empty() && firstStream < 0)
        error = job.segments[0] + ": holds no video";
    if (!error.empty()) {
        avformat_close_input(&first);
        return failed(error);
    }
    struct CloseFirst {
        AVFormatContext*& in;
        ~CloseFirst() { avformat_close_input(&in); }
    } closeFirst{first};
    const AVStream* segmentStream = first->streams[firstStream];

    const std::string named = job.container.empty() ? job.output : job.container;
    const std::string ext = extensionOf(named);
    const AVOutputFormat* format = av_guess_format(nullptr, named.c_str(), nullptr);
    if (format == nullptr || (format->flags & AVFMT_NOFILE) != 0)
        return failed(named + ": no video container is known for " + (ext.empty() ? std::string("a name without extension") : ext + " files"));
    int err = avformat_alloc_output_context2(&s.out, format, nullptr, job.output.c_str());
    if (err < 0)
        return failed(named + ": " + avError(err));
    s.ost = avformat_new_stream(s.out, nullptr);
    if (s.ost == nullptr)
        return failed("not enough memory for the output");
    err = avcodec_parameters_copy(s.ost->codecpar, segmentStream->codecpar);
    if (err < 0)
        return failed(named + ": " + avError(err));
    s.ost->codecpar->codec_tag = 0;
    s.ost->time_base = segmentStream->time_base;
    s.ost->avg_frame_rate = segmentStream->avg_frame_rate;
    s.ost->r_frame_rate = segmentStream->r_frame_rate;
    s.ost->sample_aspect_ratio = segmentStream->sample_aspect_ratio;
    s.ost->disposition = s.ist->disposition;
    copyMetadata(&s.ost->metadata, segmentStream->metadata);
    copySideData(segmentStream, s.ost);
    error = addCopiedStreams(job.source, s, format, ext, true, job.audio);
    if (!error.empty())
        return failed(error);
    err = avio_open(&s.out->pb, job.output.c_str(), AVIO_FLAG_WRITE);
    if (err < 0)
        return failed("cannot write " + named + ": " + avError(err));
    s.ioOpen = true;
    forgetLibraryError();
    err = avformat_write_header(s.out, nullptr);
    if (err < 0)
        return failed(withDetail("cannot start writing " + named + ": " + avError(err)));

    // The segments' video and the source's other streams, merged in order
    // of decoding time.
    SegmentChain chain(job, segmentStream->codecpar);
    PacketPtr video(av_packet_alloc());
    PacketPtr other(av_packet_alloc());
    if (!video || !other)
        return failed("not enough memory");
    AVRational videoBase{1, 1};
    bool haveVideo = chain.next(video.get(), videoBase);
    bool haveOther = false;
    bool sourceDone = false;
    auto nextOther = [&]() -> std::string {
        while (!sourceDone) {
            const int e = av_read_frame(s.in, other.get());
            if (e == AVERROR_EOF) {
                sourceDone = true;
                break;
            }
            if (e < 0)
                return job.source + ": cannot read it: " + avError(e);
            if (s.outIndex[static_cast<size_t>(other->stream_index)] >= 0 && other->stream_index != s.ist->index)
                return {};
            av_packet_unref(other.get());
        }
        return {};
    };
    if (std::string e = nextOther(); !e.empty())
        return failed(e);
    haveOther = !sourceDone;

    auto timeOf = [](const AVPacket* p) { return p->dts != AV_NOPTS_VALUE ? p->dts : p->pts; };
    TranscodeResult result;
    while (haveVideo || haveOther) {
        if (job.stop != nullptr && job.stop->load()) {
            result.status = TranscodeResult::Status::Stopped;
            return result;
        }
        const AVRational otherBase = haveOther ? s.in->streams[other->stream_index]->time_base : AVRational{1, 1};
        bool takeVideo = haveVideo;
        if (haveVideo && haveOther) {
            const int64_t tv = timeOf(video.get());
            const int64_t to = timeOf(other.get());
            takeVideo = tv == AV_NOPTS_VALUE || (to != AV_NOPTS_VALUE && av_compare_ts(tv, videoBase, to, otherBase) <= 0);
        }
        if (takeVideo) {
            av_packet_rescale_ts(video.get(), videoBase, s.ost->time_base);
            video->stream_index = s.ost->index;
            video->pos = -1;
            err = av_interleaved_write_frame(s.out, video.get());
            ++result.frames;
            haveVideo = err >= 0 && chain.next(video.get(), videoBase);
            if (err >= 0 && !haveVideo && !chain.error().empty())
                return failed(chain.error());
        } else {
            const int out = s.outIndex[static_cast<size_t>(other->stream_index)];
            av_packet_rescale_ts(other.get(), otherBase, s.out->streams[out]->time_base);
            other->stream_index = out;
            other->pos = -1;
            err = av_interleaved_write_frame(s.out, other.get());
            if (err >= 0) {
                if (std::string e = nextOther(); !e.empty())
                    return failed(e);
                haveOther = !sourceDone;
            }
        }
        if (err < 0)
            return failed("cannot write " + named + ": " + avError(err));
    }
    if (!chain.error().empty())
        return failed(chain.error());

    result.status = TranscodeResult::Status::Done;
    return finishOutput(s, job.source, named, result);
}

template <typename Result, typename Run>
Result guarded(Run run)
{
    holdBackLibraryMessages();
    try {
        return run();
    } catch (const std::bad_alloc&) {
        Result result;
        result.error = "not enough memory";
        return result;
    } catch (const std::exception& e) {
        Result result;
        result.error = e.what();
        return result;
    }
}

}  // namespace

std::string containerFor(const std::string& path)
{
    const AVOutputFormat* format = av_guess_format(nullptr, path.c_str(), nullptr);
    if (format == nullptr || (format->flags & AVFMT_NOFILE) != 0)
        return {};
    return format->name;
}

TranscodeResult transcode(const TranscodeJob& job)
{
    return guarded<TranscodeResult>([&] { return transcodeIn(job); });
}

TranscodeResult join(const JoinJob& job)
{
    return guarded<TranscodeResult>([&] { return joinIn(job); });
}

FrameTimes frameTimes(const std::string& path)
{
    return guarded<FrameTimes>([&] { return frameTimesIn(path); });
}

}  // namespace filmsim::video
