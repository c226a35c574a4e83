/* A paced stand-in for a sound card: an ALSA I/O plugin ("type paced") that takes
 * S16_LE, 8000 Hz, mono, and runs at the real pace of that rate.
 *
 * Its poll descriptor is a timerfd that fires once a period from prepare to close, so a
 * program that waits on it in select() or poll() is woken as a card would wake it.
 * Playback: frames written by the program queue in a buffer-sized ring and are appended
 * to the playback file only as the clock plays them; frames still queued when the PCM is
 * dropped or closed were never heard and are not written. Falling behind the clock is an
 * underrun (-EPIPE). Capture: frames come from the capture file at the clock's pace,
 * silence once the file ends or when there is none; not reading for more than a buffer is
 * an overrun (-EPIPE).
 *
 * The files come from the environment: PACED_PLAYBACK (appended to; none: discarded) and
 * PACED_CAPTURE (read from its start at every open). PACED_SUSPEND_AFTER, when set, is a
 * number of frames after which a running stream is suspended once, as a card is by a
 * system suspend; it resumes where it was. PACED_STALL_AFTER, when set, is a number of
 * frames after which the clock of a started stream stands still for good, as a card that
 * stops taking frames: nothing more is played or captured, and the descriptor stays
 * quiet once the buffer is full. For the tests and the run command only; the unit itself
 * never has it.
 */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

enum { FRAME_BYTES = 2, RATE = 8000 };

struct paced {
    snd_pcm_ioplug_t io;
    int timer;
    int file;                 /* playback: output, capture: input; -1 when none */
    unsigned char* ring;      /* playback: frames queued but not yet played */
    uint64_t start_ns;        /* when the stream started */
    uint64_t clock_frames;    /* playback: frames played, capture: frames produced */
    uint64_t app_frames;      /* frames the program wrote (playback) or read (capture) */
    snd_pcm_uframes_t avail_min;
    int running;
    uint64_t suspend_at;      /* frames after which the stream suspends once; 0: never */
    uint64_t stall_at;        /* frames after which the clock stands still; 0: never */
};

static uint64_t now_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

/* Frames the clock has run through since the start. */
static uint64_t elapsed_frames(const struct paced* p) {
    if (!p->running) return 0;
    const uint64_t frames = (now_ns() - p->start_ns) * RATE / 1000000000u;
    return p->stall_at != 0 && frames > p->stall_at ? p->stall_at : frames;
}

static void write_all(int fd, const unsigned char* data, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, data, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        data += w;
        n -= (size_t)w;
    }
}

/* Appends the queued frames up to `upto` to the playback file. */
static void play_until(struct paced* p, uint64_t upto) {
    const uint64_t size = p->io.buffer_size;
    while (p->clock_frames < upto) {
        const uint64_t at = p->clock_frames % size;
        uint64_t n = upto - p->clock_frames;
        if (n > size - at) n = size - at;
        if (p->file >= 0) write_all(p->file, p->ring + at * FRAME_BYTES, n * FRAME_BYTES);
        p->clock_frames += n;
    }
}

static snd_pcm_sframes_t paced_pointer(snd_pcm_ioplug_t* io) {
    struct paced* p = io->private_data;
    uint64_t clock = elapsed_frames(p);
    if (p->suspend_at != 0 && clock >= p->suspend_at && io->state == SND_PCM_STATE_RUNNING) {
        p->suspend_at = 0;
        snd_pcm_ioplug_set_state(io, SND_PCM_STATE_SUSPENDED);
    }
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        const int xrun = clock > p->app_frames && io->state == SND_PCM_STATE_RUNNING;
        if (clock > p->app_frames) clock = p->app_frames;
        play_until(p, clock);
        if (xrun) return -EPIPE;
    } else {
        p->clock_frames = clock;
        if (clock - p->app_frames > io->buffer_size) return -EPIPE;
    }
    return (snd_pcm_sframes_t)p->clock_frames;
}

static snd_pcm_sframes_t paced_transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                        snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
    struct paced* p = io->private_data;
    unsigned char* data = (unsigned char*)areas[0].addr + (areas[0].first + offset * areas[0].step) / 8;
    if (io->stream == SND_PCM_STREAM_PLAYBACK) {
        const uint64_t ring = io->buffer_size;
        for (snd_pcm_uframes_t i = 0; i < size; ++i) {
            memcpy(p->ring + ((p->app_frames + i) % ring) * FRAME_BYTES, data + i * FRAME_BYTES, FRAME_BYTES);
        }
    } else {
        size_t want = size * FRAME_BYTES, got = 0;
        while (p->file >= 0 && got < want) {
            ssize_t r = read(p->file, data + got, want - got);
            if (r < 0 && errno == EINTR) continue;
            if (r <= 0) break;
            got += (size_t)r;
        }
        memset(data + got, 0, want - got);
    }
    p->app_frames += size;
    return (snd_pcm_sframes_t)size;
}

static int paced_start(snd_pcm_ioplug_t* io) {
    struct paced* p = io->private_data;
    p->start_ns = now_ns();
    p->running = 1;
    return 0;
}

static int paced_stop(snd_pcm_ioplug_t* io) {
    struct paced* p = io->private_data;
    p->running = 0;
    return 0;
}

static int paced_resume(snd_pcm_ioplug_t* io) {
    return snd_pcm_ioplug_set_state(io, SND_PCM_STATE_RUNNING);
}

static int paced_prepare(snd_pcm_ioplug_t* io) {
    struct paced* p = io->private_data;
    p->running = 0;
    p->clock_frames = 0;
    p->app_frames = 0;
    free(p->ring);
    p->ring = calloc(io->buffer_size, FRAME_BYTES);
    if (p->ring == NULL) return -ENOMEM;
    const uint64_t period_ns = (uint64_t)io->period_size * 1000000000u / RATE;
    struct itimerspec its;
    its.it_interval.tv_sec = (time_t)(period_ns / 1000000000u);
    its.it_interval.tv_nsec = (long)(period_ns % 1000000000u);
    its.it_value = its.it_interval;
    return timerfd_settime(p->timer, 0, &its, NULL) == 0 ? 0 : -errno;
}

static int paced_sw_params(snd_pcm_ioplug_t* io, snd_pcm_sw_params_t* params) {
    struct paced* p = io->private_data;
    return snd_pcm_sw_params_get_avail_min(params, &p->avail_min);
}

/* Clears the timer and says whether the program can move a period's worth now. Other
 * states than running and prepared report the direction with POLLERR, as a card does. */
static int paced_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds,
                              unsigned short* revents) {
    struct paced* p = io->private_data;
    uint64_t expirations;
    (void)pfd;
    (void)nfds;
    if (read(p->timer, &expirations, sizeof expirations) < 0) { /* nothing pending */ }
    const unsigned short dir = io->stream == SND_PCM_STREAM_PLAYBACK ? POLLOUT : POLLIN;
    const uint64_t clock = elapsed_frames(p);
    *revents = 0;
    switch (io->state) {
    case SND_PCM_STATE_RUNNING:
        if (io->stream == SND_PCM_STREAM_PLAYBACK) {
            const uint64_t played = clock < p->app_frames ? clock : p->app_frames;
            if (clock > p->app_frames || io->buffer_size - (p->app_frames - played) >= p->avail_min) *revents = dir;
        } else if (clock - p->app_frames >= p->avail_min) {
            *revents = dir;
        }
        break;
    case SND_PCM_STATE_PREPARED:
        if (io->stream == SND_PCM_STREAM_PLAYBACK && io->buffer_size - p->app_frames >= p->avail_min) *revents = dir;
        break;
    case SND_PCM_STATE_DRAINING:
        *revents = dir;
        break;
    default:
        *revents = dir | POLLERR;
        break;
    }
    return 0;
}

static int paced_close(snd_pcm_ioplug_t* io) {
    struct paced* p = io->private_data;
    if (p->file >= 0) close(p->file);
    close(p->timer);
    free(p->ring);
    free(p);
    return 0;
}

static const snd_pcm_ioplug_callback_t paced_callbacks = {
    .start = paced_start,
    .stop = paced_stop,
    .pointer = paced_pointer,
    .transfer = paced_transfer,
    .close = paced_close,
    .sw_params = paced_sw_params,
    .prepare = paced_prepare,
    .resume = paced_resume,
    .poll_revents = paced_poll_revents,
};

static int paced_constrain(snd_pcm_ioplug_t* io) {
    static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    static const unsigned int format[] = {SND_PCM_FORMAT_S16_LE};
    int err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0) return err;
    if ((err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, format)) < 0) return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 1)) < 0) return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, RATE, RATE)) < 0) return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 64 * 1024)) < 0) return err;
    if ((err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 128, 256 * 1024)) < 0) return err;
    return snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64);
}

static int open_file(snd_pcm_stream_t stream) {
    const char* path = getenv(stream == SND_PCM_STREAM_PLAYBACK ? "PACED_PLAYBACK" : "PACED_CAPTURE");
    if (path == NULL || *path == '\0') return -1;
    if (stream == SND_PCM_STREAM_PLAYBACK) return open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return open(path, O_RDONLY | O_CLOEXEC);
}

SND_PCM_PLUGIN_DEFINE_FUNC(paced) {
    (void)root;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* n = snd_config_iterator_entry(i);
        const char* id;
        if (snd_config_get_id(n, &id) < 0) continue;
        if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0) continue;
        SNDERR("Unknown field %s", id);
        return -EINVAL;
    }

    struct paced* p = calloc(1, sizeof *p);
    if (p == NULL) return -ENOMEM;
    p->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (p->timer < 0) {
        free(p);
        return -errno;
    }
    p->file = open_file(stream);
    const char* suspend = getenv("PACED_SUSPEND_AFTER");
    if (suspend != NULL) p->suspend_at = strtoull(suspend, NULL, 10);
    const char* stall = getenv("PACED_STALL_AFTER");
    if (stall != NULL) p->stall_at = strtoull(stall, NULL, 10);
    p->io.version = SND_PCM_IOPLUG_VERSION;
    p->io.name = "paced stand-in";
    p->io.flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    p->io.poll_fd = p->timer;
    p->io.poll_events = POLLIN;
    p->io.mmap_rw = 0;
    p->io.callback = &paced_callbacks;
    p->io.private_data = p;

    int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
    if (err < 0) {
        if (p->file >= 0) close(p->file);
        close(p->timer);
        free(p);
        return err;
    }
    if ((err = paced_constrain(&p->io)) < 0) {
        snd_pcm_ioplug_delete(&p->io);
        return err;
    }
    *pcmp = p->io.pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(paced);
