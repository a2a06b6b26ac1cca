/* The graphics import filter interface in its Linux form.
 *
 * A filter is a shared library that exports
 *   uint32_t GetFilterInfo(int16_t version, char* ini, void** preferences, uint32_t flags)   (optional)
 *   int16_t  ImportGr(void* dc, MandraFileSpec* spec, MandraPictInfo* info, void* preferences)
 * (or the same with "@16" appended to the names). The program calls GetFilterInfo as
 * (2, "", &preferences, 0x20000) and relies on the answer 2; whatever the filter puts in
 * *preferences is a block from malloc that the program frees. ImportGr returns 0 on success with
 * the picture in info->metafile: a block from malloc holding a Windows metafile (the 18-byte
 * header, then records, ending with the end record) that the program frees. The block's size as
 * malloc knows it bounds every read of it. The picture's bits travel in a bitmap record
 * (META_STRETCHDIB and its relatives) as a packed device-independent bitmap. */
#ifndef MANDRA_IMGFILTER_H
#define MANDRA_IMGFILTER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MANDRA_FILTER_VERSION 2
#define MANDRA_FILTER_INFO_FLAGS 0x20000u
#define MANDRA_FILTER_NAME_BYTES 260

typedef struct MandraFileSpec {
    uint8_t flags;      /* five one-bit flags (slippery, write, unnamed, linked, mark); all clear */
    uint8_t file_type;  /* 0 */
    int16_t handle;     /* 0: the filter opens the file itself */
    char full_name[MANDRA_FILTER_NAME_BYTES];
    uint32_t file_pos;  /* 0 */
} MandraFileSpec;

typedef struct MandraPictInfo {
    void* metafile;     /* out: the metafile block */
    int16_t bbox[4];    /* out: left, top, right, bottom in metafile units */
    uint16_t inch;      /* out: metafile units per inch */
} MandraPictInfo;

typedef uint32_t (*MandraGetFilterInfoFn)(int16_t version, char* ini, void** preferences, uint32_t flags);
typedef int16_t (*MandraImportGrFn)(void* dc, MandraFileSpec* spec, MandraPictInfo* info, void* preferences);

/* Metafile records that carry a packed bitmap, and where in the record it starts. */
#define MANDRA_META_DIBBITBLT 0x0940
#define MANDRA_META_DIBSTRETCHBLT 0x0B41
#define MANDRA_META_SETDIBTODEV 0x0D33
#define MANDRA_META_STRETCHDIB 0x0F43

#ifdef __cplusplus
}
#endif

#endif
