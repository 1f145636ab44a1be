/* The plait HDF5 filter: its id and client data (cd_values).
 *
 * PLAIT_H5_FILTER_ID lies in HDF5's range for unregistered filters (256 to
 * 511) and is provisional: it will change to the id The HDF Group assigns,
 * and files written with this one will then need this plugin build to be
 * read.
 *
 * cd_values: {format version, layout, element size, chunk size}.
 * Trailing values may be left out when the dataset is created: the version
 * defaults to PLAIT_H5_FORMAT_VERSION, the layout to the block layout, and an
 * element size of 0 (or none) is taken from the dataset's datatype. The chunk
 * size, the bytes of one chunk, is always set then by the filter itself,
 * which refuses a chunk of another length (doc/format.md, section 9).
 *
 * Format version 2 (written) names the layout by plait.h's numbers:
 *  - PLAIT_LAYOUT_BYTE (1): the byte layout, the common shuffle: the stored
 *    chunks equal those of HDF5's own shuffle filter (id 2);
 *  - PLAIT_LAYOUT_BLOCK (2): the block layout (the tool's C);
 *  - PLAIT_LAYOUT_NIBBLE (3): the nibble layout (the tool's c);
 *  - PLAIT_H5_LAYOUT_AUTO (4): per chunk no transform, the byte layout or
 *    the nibble layout, named by a header before the chunk's bytes;
 *  - PLAIT_H5_LAYOUT_BYTE_DELTA (5): PLAIT_LAYOUT_BYTE_DELTA;
 *  - PLAIT_H5_LAYOUT_NIBBLE_DELTA (6): PLAIT_LAYOUT_NIBBLE_DELTA. plait.h
 *    numbers these 4 and 5; auto took 4 here first, so they follow it, and
 *    an older plugin refuses them as unknown layouts.
 * Version 2 always holds four values.
 *
 * Format version 1 (read, and written when asked for) holds a mode instead,
 * whose names came first: there "byte" is the block layout. Files of plait
 * 0.2.0 hold its first three values only, and read without the chunk check.
 * Modes 2 and 3 came later within version 1, which an older plugin refuses
 * as unknown modes. */
#ifndef PLAIT_H5FILTER_H
#define PLAIT_H5FILTER_H

#define PLAIT_H5_FILTER_ID 317
#define PLAIT_H5_FORMAT_VERSION 2
/* Per chunk none, byte or nibble, named in a header at the chunk's start
 * (doc/format.md, section 8); the chunk grows by that header. */
#define PLAIT_H5_LAYOUT_AUTO 4
#define PLAIT_H5_LAYOUT_BYTE_DELTA 5
#define PLAIT_H5_LAYOUT_NIBBLE_DELTA 6

/* Format version 1 and its modes. */
#define PLAIT_H5_FORMAT_VERSION_1 1
#define PLAIT_H5_MODE_BYTE 0    /* the block layout */
#define PLAIT_H5_MODE_NIBBLE 1  /* the nibble layout */
#define PLAIT_H5_MODE_SHUFFLE 2 /* the byte layout */
#define PLAIT_H5_MODE_AUTO 3

#endif
