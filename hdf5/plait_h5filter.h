/* The plait HDF5 filter: its id and client data (cd_values).
 *
 * PLAIT_H5_FILTER_ID lies in HDF5's range for unregistered filters (256 to
 * 511) and is provisional: it will change to the id The HDF Group assigns,
 * and files written with this one will then need this plugin build to be
 * read.
 *
 * cd_values: {PLAIT_H5_FORMAT_VERSION, mode, element size}. Trailing values
 * may be left out when the dataset is created: the version defaults to the
 * current one, the mode to byte, and an element size of 0 (or none) is
 * taken from the dataset's datatype. */
#ifndef PLAIT_H5FILTER_H
#define PLAIT_H5FILTER_H

#define PLAIT_H5_FILTER_ID 317
#define PLAIT_H5_FORMAT_VERSION 1
#define PLAIT_H5_MODE_BYTE 0
#define PLAIT_H5_MODE_NIBBLE 1
/* Per chunk none, byte or nibble, named in a header at the chunk's start
 * (doc/format.md, section 8); the chunk grows by that header. */
#define PLAIT_H5_MODE_AUTO 3

#endif
