/* The plait HDF5 filter plugin: every chunk is one call of a libplait
 * named-layout operation. Client data: {format version, layout (a mode in
 * version 1), element size, chunk size}; set_local fills a missing or zero
 * element size from the dataset's datatype and always sets the chunk size. */
#include <H5PLextern.h>
#include <hdf5.h>
#include <stdint.h>

#include "plait.h"
#include "plait_auto.h"
#include "plait_h5filter.h"

/* Files written before the chunk size was recorded hold three values. */
enum { cd_version, cd_layout, cd_size, cd_chunk, cd_count, cd_count_without_chunk = cd_chunk };

_Static_assert(PLAIT_LAYOUT_BYTE == 1 && PLAIT_LAYOUT_BLOCK == 2 && PLAIT_LAYOUT_NIBBLE == 3 &&
                   PLAIT_H5_LAYOUT_AUTO == 4,
               "format version 2 stores plait.h's first layout numbers, and auto after them");

/* The layout that value 1 names in a format version, as format version 2
 * numbers it (PLAIT_H5_LAYOUT_AUTO for auto), or 0 for an unknown value or
 * version. */
static int layout_of(unsigned version, unsigned value) {
    if (version == PLAIT_H5_FORMAT_VERSION)
        return value >= PLAIT_LAYOUT_BYTE && value <= PLAIT_H5_LAYOUT_NIBBLE_DELTA ? (int)value : 0;
    if (version != PLAIT_H5_FORMAT_VERSION_1) return 0;
    switch (value) {
        case PLAIT_H5_MODE_BYTE:
            return PLAIT_LAYOUT_BLOCK;
        case PLAIT_H5_MODE_NIBBLE:
            return PLAIT_LAYOUT_NIBBLE;
        case PLAIT_H5_MODE_SHUFFLE:
            return PLAIT_LAYOUT_BYTE;
        case PLAIT_H5_MODE_AUTO:
            return PLAIT_H5_LAYOUT_AUTO;
        default:
            return 0;
    }
}

/* plait.h's number of a layout that format version 2 numbers (not auto):
 * the delta layouts come after auto there. */
static int plait_layout(int layout) {
    switch (layout) {
        case PLAIT_H5_LAYOUT_BYTE_DELTA:
            return PLAIT_LAYOUT_BYTE_DELTA;
        case PLAIT_H5_LAYOUT_NIBBLE_DELTA:
            return PLAIT_LAYOUT_NIBBLE_DELTA;
        default:
            return layout;
    }
}

static int known_version(unsigned version) {
    return version == PLAIT_H5_FORMAT_VERSION || version == PLAIT_H5_FORMAT_VERSION_1;
}

/* What value 1 is called in a version's words, for the reasons given. */
static const char *layout_word(unsigned version) {
    return version == PLAIT_H5_FORMAT_VERSION_1 ? "mode" : "layout";
}

/* Reasons go on HDF5's error stack, which h5py turns into an exception and
 * the tools print. HDF5 2.0 pauses the default stack while a filter's
 * callback runs, dropping what H5Epush2 puts there; so the reason is pushed
 * onto a copy of the stack, which then becomes the current one (in every
 * version). */
static void set_stack(hid_t stack) {
    if (stack >= 0 && H5Eset_current_stack(stack) < 0) H5Eclose_stack(stack);
}

/* Reports, then returns the filter's failure value. */
#define FAIL(ret, ...)                                                                      \
    do {                                                                                    \
        const hid_t stack = H5Eget_current_stack();                                         \
        H5Epush2(stack, __FILE__, __func__, __LINE__, H5E_ERR_CLS, H5E_PLINE, H5E_BADVALUE, \
                 __VA_ARGS__);                                                              \
        set_stack(stack);                                                                   \
        return ret;                                                                         \
    } while (0)

/* The byte size of the dataset's chunks as HDF5 computes it (the chunk's
 * dimensions times the datatype's size), saturating above 32 bits; 0 when
 * either is unknown. */
static uint64_t chunk_bytes(hid_t dcpl, size_t type_size) {
    hsize_t dims[H5S_MAX_RANK];
    const int rank = H5Pget_chunk(dcpl, H5S_MAX_RANK, dims);
    if (rank <= 0) return 0;
    uint64_t bytes = type_size;
    for (int i = 0; i < rank; ++i)
        bytes = bytes != 0 && dims[i] > UINT64_MAX / bytes ? UINT64_MAX : bytes * dims[i];
    return bytes;
}

static herr_t set_local(hid_t dcpl, hid_t type, hid_t space) {
    (void)space;
    unsigned flags = 0;
    size_t count = cd_count;
    unsigned values[cd_count] = {0};
    if (H5Pget_filter_by_id2(dcpl, PLAIT_H5_FILTER_ID, &flags, &count, values, 0, NULL, NULL) < 0)
        return -1;
    /* Absent trailing values take their defaults (0 unless set below);
     * extra ones are refused. The version asked for is kept: version 1
     * stays readable by the plugins that know no other. */
    if (count > cd_count) FAIL(-1, "plait filter: %zu client data values, at most 4", count);
    if (count <= cd_version) values[cd_version] = PLAIT_H5_FORMAT_VERSION;
    const unsigned version = values[cd_version];
    if (!known_version(version)) FAIL(-1, "plait filter: unknown format version %u", version);
    if (count <= cd_layout)
        values[cd_layout] =
            version == PLAIT_H5_FORMAT_VERSION_1 ? PLAIT_H5_MODE_BYTE : PLAIT_LAYOUT_BLOCK;
    if (layout_of(version, values[cd_layout]) == 0)
        FAIL(-1, "plait filter: unknown %s %u", layout_word(version), values[cd_layout]);
    const size_t type_size = H5Tget_size(type);
    if (values[cd_size] == 0) {
        if (type_size == 0 || type_size > INT32_MAX)
            FAIL(-1, "plait filter: datatype size %zu", type_size);
        values[cd_size] = (unsigned)type_size;
    }
    if (values[cd_size] > INT32_MAX) FAIL(-1, "plait filter: element size %u", values[cd_size]);
    /* Derived, never taken from the caller: a copy of another dataset's
     * values (h5repack) may come with other chunks. */
    const uint64_t chunk = chunk_bytes(dcpl, type_size);
    if (chunk == 0) FAIL(-1, "plait filter: the chunk's size is unknown");
    if (chunk > UINT32_MAX)
        FAIL(-1, "plait filter: chunks of %llu bytes, at most 2^32 - 1", (unsigned long long)chunk);
    values[cd_chunk] = (unsigned)chunk;
    return H5Pmodify_filter(dcpl, PLAIT_H5_FILTER_ID, flags, cd_count, values);
}

/* The decoder takes the layout from the chunk's own header; expected is the
 * decoded length the dataset's chunks have, or 0 when the file does not
 * say. */
static size_t filter_auto(int decode, unsigned size, unsigned expected, size_t nbytes,
                          size_t *buf_size, void **buf) {
    size_t length = plait_auto_encoded_size(nbytes, size);
    if (decode) {
        const int rc = plait_auto_header(*buf, nbytes, &length, NULL, NULL);
        if (rc != PLAIT_AUTO_OK)
            FAIL(0, "plait filter: chunk of %zu bytes: %s", nbytes, plait_auto_strerror(rc));
        if (expected != 0 && length != expected)
            FAIL(0, "plait filter: chunk of %zu bytes decodes to %zu, the dataset's chunks hold %u",
                 nbytes, length, expected);
        if (length == 0) FAIL(0, "plait filter: chunk of %zu bytes holds a header only", nbytes);
    } else if (length == 0) {
        FAIL(0, "plait filter: chunk of %zu bytes too long", nbytes);
    }
    void *out = H5allocate_memory(length, 0);
    if (out == NULL) FAIL(0, "plait filter: no memory for %zu bytes", length);
    const int rc = decode ? plait_auto_decode(*buf, nbytes, out)
                          : plait_auto_encode(*buf, nbytes, out, size, PLAIT_AUTO_ESTIMATE, NULL);
    if (rc != PLAIT_AUTO_OK) {
        H5free_memory(out);
        FAIL(0, "plait filter: %s", plait_auto_strerror(rc));
    }
    H5free_memory(*buf);
    *buf = out;
    *buf_size = length;
    return length;
}

/* Checked again here: a file written elsewhere carries its own values. HDF5
 * reads a whole chunk from what a filter returns, whatever its length, so a
 * chunk that would decode to another length than the dataset's chunks is
 * refused. */
static size_t filter(unsigned flags, size_t cd_nelmts, const unsigned cd_values[], size_t nbytes,
                     size_t *buf_size, void **buf) {
    if (cd_nelmts != cd_count && cd_nelmts != cd_count_without_chunk)
        FAIL(0, "plait filter: %zu client data values, not 3 or 4", cd_nelmts);
    const unsigned version = cd_values[cd_version];
    if (!known_version(version)) FAIL(0, "plait filter: unknown format version %u", version);
    /* Version 2 came after the chunk size. */
    if (version == PLAIT_H5_FORMAT_VERSION && cd_nelmts != cd_count)
        FAIL(0, "plait filter: %zu client data values, version 2 has 4", cd_nelmts);
    const unsigned size = cd_values[cd_size];
    const unsigned expected = cd_nelmts == cd_count ? cd_values[cd_chunk] : 0;
    const int layout = layout_of(version, cd_values[cd_layout]);
    const int decode = (flags & H5Z_FLAG_REVERSE) != 0;
    if (layout == 0)
        FAIL(0, "plait filter: unknown %s %u", layout_word(version), cd_values[cd_layout]);
    if (size == 0 || size > INT32_MAX) FAIL(0, "plait filter: element size %u", size);
    if (cd_nelmts == cd_count && expected == 0) FAIL(0, "plait filter: chunk size 0");
    if (nbytes == 0) FAIL(0, "plait filter: empty chunk");
    /* The encoder is given whole chunks: anything else is no chunk of this
     * dataset. */
    if (expected != 0 && nbytes != expected && (!decode || layout != PLAIT_H5_LAYOUT_AUTO))
        FAIL(0, "plait filter: chunk of %zu bytes, the dataset's chunks hold %u", nbytes, expected);
    if (layout == PLAIT_H5_LAYOUT_AUTO)
        return filter_auto(decode, size, expected, nbytes, buf_size, buf);

    /* The pipeline frees what a filter returns with HDF5's own allocator. */
    void *out = H5allocate_memory(nbytes, 0);
    if (out == NULL) FAIL(0, "plait filter: no memory for %zu bytes", nbytes);
    const int rc =
        (decode ? plait_decode : plait_encode)(plait_layout(layout), *buf, nbytes, out, size);
    if (rc != PLAIT_OK) {
        H5free_memory(out);
        FAIL(0, "plait filter: %s", plait_strerror(rc));
    }
    H5free_memory(*buf);
    *buf = out;
    *buf_size = nbytes;
    return nbytes;
}

static const H5Z_class2_t plait_class = {
    H5Z_CLASS_T_VERS, PLAIT_H5_FILTER_ID, 1, 1, "plait", NULL, set_local, filter,
};

H5PL_type_t H5PLget_plugin_type(void) {
    return H5PL_TYPE_FILTER;
}

const void *H5PLget_plugin_info(void) {
    return &plait_class;
}
