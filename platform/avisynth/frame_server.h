/* The frame server module's C interface (libvantrel_avisynth.so, loaded as "AviSynth.DLL").
 *
 * A script is opened, evaluated to one clip, and served: its video as uncompressed frames laid out
 * as AVIFile delivers them (RGB rows bottom-up with a 4-byte stride; YV12 planes Y, V, U; YUY2
 * packed), its audio as interleaved PCM sample frames. Every function is safe to call with bad
 * arguments (it fails) and never throws. Strings are UTF-8. A script is used by one thread at a
 * time; different scripts may be used on different threads.
 *
 * Version 2. Functions are looked up by name with GetProcAddress; vfs_abi_version() answers
 * VFS_ABI_VERSION, and a caller refuses a module that answers another number.
 */
#ifndef VANTREL_FRAME_SERVER_H
#define VANTREL_FRAME_SERVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VFS_ABI_VERSION 2

/* Results of vfs_open. */
#define VFS_OK 0
#define VFS_E_OPEN 1       /* the script file cannot be read */
#define VFS_E_SCRIPT 2     /* the script fails to parse or evaluate */
#define VFS_E_NOT_A_CLIP 3 /* the script's result is not a clip */
#define VFS_E_SOURCE 4     /* a source file named by the script cannot be read or decoded */
#define VFS_E_MEMORY 5
#define VFS_E_ARGUMENT 6

typedef struct vfs_script vfs_script;

typedef struct vfs_video_info {
  uint32_t width;
  uint32_t height;
  uint32_t fourcc;    /* 0 for RGB (BI_RGB), else 'YV12', 'YUY2', 'I420', ... little-endian */
  uint16_t bit_count; /* 24 or 32 for RGB; 12 for YV12/I420; 16 for YUY2 */
  uint16_t reserved;
  uint32_t fps_numerator; /* frames per second = numerator / denominator */
  uint32_t fps_denominator;
  uint32_t frame_count;
  uint32_t frame_size; /* bytes of one served frame */
} vfs_video_info;

typedef struct vfs_audio_info {
  uint32_t sample_rate;
  uint16_t channels;
  uint16_t bits_per_sample; /* 8, 16, 24 or 32 */
  uint16_t format_tag;      /* 1 = PCM integer, 3 = IEEE float */
  uint16_t block_align;     /* bytes of one sample frame (all channels) */
  uint64_t sample_count;    /* sample frames */
} vfs_audio_info;

int vfs_abi_version(void);

/* Opens and evaluates a script. On failure *script is null and the result is one of VFS_E_*;
 * vfs_last_error() then holds the full message (file, line and column where there is one), and the
 * module has also written it to standard error. */
int vfs_open(const char* path, vfs_script** script);
/* The same for script text, evaluated as if read from the file `name` (relative paths in it
 * count from that file's folder; error messages name it). */
int vfs_open_text(const char* text, const char* name, vfs_script** script);
/* The calling thread's last error message ("" when none); valid until its next call. */
const char* vfs_last_error(void);
void vfs_close(vfs_script* script);

/* 1 and the info when the clip has video (audio), 0 when it has none or on bad arguments. */
int vfs_video_info_get(vfs_script* script, vfs_video_info* info);
int vfs_audio_info_get(vfs_script* script, vfs_audio_info* info);

/* Writes frame n into buffer; the bytes written (frame_size), 0 for a frame past the end, -1 on
 * failure (buffer too small, a source that fails to decode: see vfs_last_error). */
int64_t vfs_read_frame(vfs_script* script, uint32_t n, void* buffer, uint64_t buffer_size);
/* Writes up to count sample frames from `start` into buffer, clipped at the end of the audio; the
 * sample frames written (0 past the end), -1 on failure. */
int64_t vfs_read_audio(vfs_script* script, uint64_t start, uint64_t count, void* buffer,
                       uint64_t buffer_size);

/* The index-th file the script has read (0 is the script itself, then its imports and the files
 * of its sources, in the order they were first opened), as an absolute path; null past the last.
 * Valid until vfs_close. */
const char* vfs_input_file(vfs_script* script, uint32_t index);

#ifdef __cplusplus
}
#endif

#endif
