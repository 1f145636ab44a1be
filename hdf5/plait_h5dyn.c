/* The run-time binding of the filter built with plait_h5dyn.h: plait.h5 calls
 * plait_h5dyn_bind with the path of an h5py extension module, and every HDF5
 * symbol is looked up in that module's dependencies, which hold the libhdf5
 * h5py calls. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "plait_h5dyn.h"

#define EXPORT __attribute__((visibility("default")))

struct plait_h5_api plait_h5;

typedef herr_t (*register_fn)(const void *);
static register_fn zregister;
static char error[1024];

/* The class to register, or NULL with plait_h5dyn_error() saying why. Binds
 * once: a second call returns the class bound the first time. */
EXPORT const void *plait_h5dyn_bind(const char *module) {
    if (plait_h5.open != NULL) return plait_h5dyn_plugin_info();
    /* Already loaded by h5py: a path that is not must not load a second
     * libhdf5 here. */
    void *handle = dlopen(module, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (handle == NULL) {
        snprintf(error, sizeof error, "%s is not loaded: %s", module, dlerror());
        return NULL;
    }
    struct plait_h5_api api;
    register_fn reg = NULL;
    const struct {
        const char *name;
        void *slot;
    } symbols[] = {
        {"H5open", &api.open},
        {"H5Epush2", &api.Epush2},
        {"H5Eget_current_stack", &api.Eget_current_stack},
        {"H5Eset_current_stack", &api.Eset_current_stack},
        {"H5Eclose_stack", &api.Eclose_stack},
        {"H5Pget_chunk", &api.Pget_chunk},
        {"H5Pget_filter_by_id2", &api.Pget_filter_by_id2},
        {"H5Pmodify_filter", &api.Pmodify_filter},
        {"H5Tget_size", &api.Tget_size},
        {"H5allocate_memory", &api.allocate_memory},
        {"H5free_memory", &api.free_memory},
        {"H5E_ERR_CLS_g", &api.ERR_CLS_g},
        {"H5E_PLINE_g", &api.PLINE_g},
        {"H5E_BADVALUE_g", &api.BADVALUE_g},
        {"H5Zregister", &reg},
    };
    for (size_t i = 0; i < sizeof symbols / sizeof symbols[0]; ++i) {
        void *address = dlsym(handle, symbols[i].name);
        if (address == NULL) {
            snprintf(error, sizeof error, "%s not found from %s", symbols[i].name, module);
            return NULL;
        }
        /* POSIX: an object and a function pointer have one representation. */
        memcpy(symbols[i].slot, &address, sizeof address);
    }
    plait_h5 = api;
    zregister = reg;
    return plait_h5dyn_plugin_info();
}

/* For an h5py without h5z.register_filter (before 3.8): registers the bound
 * class with the bound library; HDF5's result, or -1 when unbound. */
EXPORT int plait_h5dyn_register(void) {
    return zregister == NULL ? -1 : zregister(plait_h5dyn_plugin_info());
}

EXPORT const char *plait_h5dyn_error(void) {
    return error;
}
