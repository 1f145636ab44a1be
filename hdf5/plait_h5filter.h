/* The plait HDF5 filter: its id and client data (cd_values).
 *
 * PLAIT_H5_FILTER_ID lies in HDF5's range for unregistered filters (256 to
 * 511) and is provisional: it will change to the id The HDF Group assigns,
 * and files written with this one will then need this plugin build to be
 * read.
 *
 * cd_values: {PLAIT_H5_FORMAT_VERSION, mode, element size, chunk size}.
 * Trailing values may be left out when the dataset is created: the version
 * defaults to the current one, the mode to byte, and an element size of 0
 * (or none) is taken from the dataset's datatype. The chunk size, the bytes
 * of one chunk, is always set then by the filter itself, which refuses a
 * chunk of another length. Files of plait 0.2.0 hold the first three values
 * only, and read without that check (doc/format.md, section 9).
 *
 * Each mode names a layout of doc/format.md, whatever the processor:
 *  - PLAIT_H5_MODE_BYTE (0): the block layout (the tool's C);
 *  - PLAIT_H5_MODE_NIBBLE (1): the nibble layout (the tool's c);
 *  - PLAIT_H5_MODE_SHUFFLE (2): the byte layout, the common shuffle: the
 *    stored chunks equal those of HDF5's own shuffle filter (id 2);
 *  - PLAIT_H5_MODE_AUTO (3): per chunk no transform, the byte layout or the
 *    nibble layout, named by a header before the chunk's bytes.
 * Modes 0, 1 and 3 are plait's own, read only by this plugin. Modes 2 and 3
 * came later within format version 1: files with modes 0 and 1 keep their
 * meaning, and an older plugin refuses modes 2 and 3 as unknown modes. */
#ifndef PLAIT_H5FILTER_H
#define PLAIT_H5FILTER_H

#define PLAIT_H5_FILTER_ID 317
#define PLAIT_H5_FORMAT_VERSION 1
#define PLAIT_H5_MODE_BYTE 0
#define PLAIT_H5_MODE_NIBBLE 1
#define PLAIT_H5_MODE_SHUFFLE 2
/* Per chunk none, byte or nibble, named in a header at the chunk's start
 * (doc/format.md, section 8); the chunk grows by that header. */
#define PLAIT_H5_MODE_AUTO 3

#endif
