/* plait_h5filter.c built for a host whose libhdf5 is known only at run time:
 * h5py's wheel carries its own libhdf5, loaded privately, and a filter linked
 * against another libhdf5 would register in one library and allocate, report
 * and read properties in the other. Here every HDF5 function and error class
 * the filter uses goes through a table that plait_h5dyn_bind fills from the
 * library h5py loaded. Given to the compiler with -include ahead of the
 * filter's own includes, so that the filter has a single source. */
#ifndef PLAIT_H5DYN_H
#define PLAIT_H5DYN_H

#include <H5PLextern.h>
#include <hdf5.h>

struct plait_h5_api {
    __typeof__(H5open) *open;
    __typeof__(H5Epush2) *Epush2;
    __typeof__(H5Eget_current_stack) *Eget_current_stack;
    __typeof__(H5Eset_current_stack) *Eset_current_stack;
    __typeof__(H5Eclose_stack) *Eclose_stack;
    __typeof__(H5Pget_chunk) *Pget_chunk;
    __typeof__(H5Pget_filter_by_id2) *Pget_filter_by_id2;
    __typeof__(H5Pmodify_filter) *Pmodify_filter;
    __typeof__(H5Tget_size) *Tget_size;
    __typeof__(H5allocate_memory) *allocate_memory;
    __typeof__(H5free_memory) *free_memory;
    hid_t *ERR_CLS_g;
    hid_t *PLINE_g;
    hid_t *BADVALUE_g;
};

extern struct plait_h5_api plait_h5;

/* A call the table lacks is an undefined symbol, which this library's link
 * (--no-undefined) refuses: add it to the table and to plait_h5dyn.c. */
#undef H5OPEN
#define H5OPEN plait_h5.open(),
#define H5E_ERR_CLS_g (*plait_h5.ERR_CLS_g)
#define H5E_PLINE_g (*plait_h5.PLINE_g)
#define H5E_BADVALUE_g (*plait_h5.BADVALUE_g)
#define H5Epush2 plait_h5.Epush2
#define H5Eget_current_stack plait_h5.Eget_current_stack
#define H5Eset_current_stack plait_h5.Eset_current_stack
#define H5Eclose_stack plait_h5.Eclose_stack
#define H5Pget_chunk plait_h5.Pget_chunk
#define H5Pget_filter_by_id2 plait_h5.Pget_filter_by_id2
#define H5Pmodify_filter plait_h5.Pmodify_filter
#define H5Tget_size plait_h5.Tget_size
#define H5allocate_memory plait_h5.allocate_memory
#define H5free_memory plait_h5.free_memory

/* Not a plugin: HDF5 must never find and call this copy before it is bound. */
#define H5PLget_plugin_type plait_h5dyn_plugin_type
#define H5PLget_plugin_info plait_h5dyn_plugin_info
H5PL_type_t plait_h5dyn_plugin_type(void);
const void *plait_h5dyn_plugin_info(void);

#endif
