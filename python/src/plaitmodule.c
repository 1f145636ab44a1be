/* plait._plait: libplait's named-layout operations over the buffer protocol,
 * and the stream core's file functions over descriptors and paths. Only
 * argument checks and conversions live here; every byte is written by the
 * library, which this module links statically and keeps to itself. */
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <string.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

#include "plait.h"
#include "plait_auto.h"
#include "plait_choose.h"
#include "plait_stream.h"

/* Sizes every stored setting can carry: the HDF5 filter's client data and
 * the tool's size both stop at 2^31 - 1. */
#define MAX_SIZE 2147483647LL

/* The struct and numpy codes of plain values. 'O' (object), 'P' and 'z'
 * (pointers) and anything unknown are refused: their bytes mean something
 * only in this process, and an object array written by decode would hold
 * pointers the interpreter then follows. */
#define PLAIN_CODES "@=<>!^0123456789(),{}T xcbB?hHiIlLqQnNefdgZspw"

/* Walks the format one character at a time and stops at the first code outside the list, so one
   object field refuses a whole record. For a record such as "T{<i:a:<d:b:}" the names a and b are
   skipped and the other characters are all in the list, so it passes; "T{O:x:}" fails at its third
   character. */
static int plain_format(const char *format) {
    if (format == NULL) return 1; /* unsigned bytes */
    for (const char *c = format; *c != '\0'; ++c) {
        if (*c == ':') { /* a field name, skipped whole */
            /* The name may hold characters that are codes elsewhere, such as an 'O', so it must
               not reach the test below. Moving c onto the closing colon lets the loop's own step
               go past it; a colon without a partner refuses the format. */
            const char *end = strchr(c + 1, ':');
            if (end == NULL) return 0;
            c = end;
        } else if (strchr(PLAIN_CODES, *c) == NULL) {
            return 0;
        }
    }
    return 1;
}

/* Numpy and memoryview say only "not C-contiguous" or "not writable":
 * name the argument and keep their words. */
static int get_buffer(PyObject *obj, Py_buffer *view, int flags, const char *what) {
    /* PyBUF_FORMAT is added to every caller's flags because without it an exporter may leave
       format null, and plain_format takes null as unsigned bytes: an object array would then pass
       the check. */
    if (PyObject_GetBuffer(obj, view, flags | PyBUF_FORMAT) == 0) {
        if (plain_format(view->format)) return 0;
        /* The message is built before the release, since the format string belongs to the view and
           may go with it. */
        PyErr_Format(PyExc_TypeError,
                     "%s must hold plain data, not values of format '%s' (object references "
                     "or pointers)",
                     what, view->format);
        PyBuffer_Release(view);
        view->obj = NULL;
        return -1;
    }
    /* A null obj marks a view that was never taken. run and auto_decode test it in their cleanup
       to decide whether out needs a release. */
    view->obj = NULL;
    /* numpy raises ValueError for a strided array, others BufferError. */
    if (PyErr_ExceptionMatches(PyExc_BufferError) || PyErr_ExceptionMatches(PyExc_ValueError)) {
        /* Fetching clears the pending exception and hands over its three references, which are
           dropped below once the new message is made. Normalizing first turns value into a real
           exception object, so %S prints its text. Other exceptions, such as the TypeError for an
           object without a buffer, are left as they were raised. */
        PyObject *type, *value, *traceback;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        PyErr_Format(PyExc_ValueError, "%s must be a %sC-contiguous buffer (%S)", what,
                     (flags & PyBUF_WRITABLE) ? "writable " : "", value);
        Py_XDECREF(type);
        Py_XDECREF(value);
        Py_XDECREF(traceback);
    }
    return -1;
}

/* The one rule for an element size, here and in the codecs: an integer
 * (or an object with __index__) that is not a bool, 1 to MAX_SIZE (a size
 * beyond the buffer copies it). */
static int parse_size(PyObject *obj, long long *size) {
    /* bool is a subclass of int and passes PyIndex_Check, so it needs its own test: True would
       otherwise be taken as size 1. */
    if (PyBool_Check(obj) || !PyIndex_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "size must be an integer, not %.200s", Py_TYPE(obj)->tp_name);
        return -1;
    }
    /* PyNumber_Index gives a new reference, an exact conversion through __index__, so numpy
       integers work and floats never round into a size. */
    PyObject *index = PyNumber_Index(obj);
    if (index == NULL) return -1;
    /* An integer too large for long long sets this flag and raises nothing, so it reaches the
       range message below with the caller's own number instead of an OverflowError. */
    int overflow = 0;
    *size = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    /* The value -1 alone is ambiguous: it also stands for an overflow and for the plain integer
       -1. Only a pending exception means that the conversion failed. */
    if (*size == -1 && PyErr_Occurred()) return -1;
    /* 2147483647 passes and 2147483648 does not. For 2**70 the conversion leaves -1 with overflow
       1, and for -1 it leaves overflow 0; both are refused here. */
    if (overflow != 0 || *size < 1 || *size > MAX_SIZE) {
        PyErr_Format(PyExc_ValueError, "size must be between 1 and %lld, not %S", MAX_SIZE, obj);
        return -1;
    }
    return 0;
}

/* The layouts of doc/format.md by plait.h's names. "auto" is the auto mode's
 * header and the transform it names: its length is not the data's, so only
 * the codecs take it (and write it through plait_auto). The older keyword
 * mode= names them as the first releases did, where "byte" is the block
 * layout: stores and code that say mode keep that meaning. */
#define LAYOUT_AUTO (-1)

/* pick returns a row's index, and its callers read the library's value or the layout's name from
   that row. "byte" appears in two rows with different meanings, so the column searched decides the
   result: as a layout it is row 0, as a mode row 1. Module init builds MODE_NAMES from the same
   rows. */
static const struct {
    const char *layout;
    const char *mode;
    int value;
} names[] = {
    {"byte", "shuffle", PLAIT_LAYOUT_BYTE},
    {"block", "byte", PLAIT_LAYOUT_BLOCK},
    {"nibble", "nibble", PLAIT_LAYOUT_NIBBLE},
    {"auto", "auto", LAYOUT_AUTO},
    /* Newer than mode=: no name there. */
    {"byte-delta", NULL, PLAIT_LAYOUT_BYTE_DELTA},
    {"nibble-delta", NULL, PLAIT_LAYOUT_NIBBLE_DELTA},
};

/* default_name is the index of the "block" row, not a layout value. A row inserted above that one,
   or a new order, silently changes the default of encode, decode and check_settings unless this
   number moves too. */
enum { name_count = sizeof names / sizeof names[0], default_name = 1 };

/* These four lists are only text for pick's messages and are not derived from the table, so a row
   added there needs its name added here. The mode lists leave out the delta layouts, whose mode is
   null. */
#define LAYOUT_NAMES "'byte', 'block', 'nibble', 'byte-delta' or 'nibble-delta'"
#define LAYOUT_AUTO_NAMES "'byte', 'block', 'nibble', 'byte-delta', 'nibble-delta' or 'auto'"
#define MODE_NAMES "'shuffle', 'byte' or 'nibble'"
#define MODE_AUTO_NAMES "'shuffle', 'byte', 'nibble' or 'auto'"

/* The entry of names that obj names, by its layout name or (old) its mode
 * name, or -1 with an exception set. Names are compared exactly, as stored
 * settings are; "auto" only where auto_too. */
static int pick(PyObject *obj, int old, int auto_too) {
    /* The same search serves both keywords; old picks the column and the word in the messages, and
       auto_too picks the list that the messages show. */
    const char *what = old ? "mode" : "layout";
    const char *list = old ? (auto_too ? MODE_AUTO_NAMES : MODE_NAMES)
                           : (auto_too ? LAYOUT_AUTO_NAMES : LAYOUT_NAMES);
    if (!PyUnicode_Check(obj)) {
        PyErr_Format(PyExc_TypeError, "%s must be %s, not %.200s", what, list,
                     Py_TYPE(obj)->tp_name);
        return -1;
    }
    for (int i = 0; i < name_count; ++i) {
        const char *name = old ? names[i].mode : names[i].layout;
        /* A null mode name never matches, so mode='byte-delta' runs through the whole table and
           ends in the general message at the bottom. */
        if (name == NULL || PyUnicode_CompareWithASCIIString(obj, name) != 0) continue;
        /* "auto" is a known name even where it is not allowed, so it gets a message that says
           where to go instead of the one for unknown names. */
        if (names[i].value != LAYOUT_AUTO || auto_too) return i;
        PyErr_Format(PyExc_ValueError,
                     "%s must be %s, not 'auto': auto's header makes the result longer than the "
                     "data, so the codecs write it (plait.Plait(size, layout='auto'), "
                     "plait.zarr3.Plait(layout='auto'))",
                     what, list);
        return -1;
    }
    PyErr_Format(PyExc_ValueError, "%s must be %s, not %R", what, list, obj);
    return -1;
}

/* The entry that layout= or the older mode= names (None or NULL: not
 * given), the block layout when neither is given, or -1 with an exception
 * set. */
static int pick_either(PyObject *layout, PyObject *mode, int auto_too) {
    /* None counts as absent, like an omitted keyword, so a wrapper can pass both keywords on
       unchanged. With layout=None and mode='byte' the search runs over the mode column and gives
       row 1, the block layout. */
    const int has_layout = layout != NULL && layout != Py_None;
    const int has_mode = mode != NULL && mode != Py_None;
    if (has_layout && has_mode) {
        PyErr_SetString(PyExc_TypeError,
                        "give layout= or the older mode=, not both: their names differ ('byte' "
                        "is the byte layout as a layout, the block layout as a mode)");
        return -1;
    }
    if (has_layout) return pick(layout, 0, auto_too);
    if (has_mode) return pick(mode, 1, auto_too);
    return default_name;
}

/* A large bytes object is fresh memory from mmap: in 4 KiB pages, the
 * kernel's page faults cost several times the transform (doc/python.md).
 * numpy asks for huge pages on its large arrays; so does this. */
static void huge_pages(void *buf, Py_ssize_t len) {
#ifdef MADV_HUGEPAGE
    /* The range is rounded inward, start up and end down to 2 MiB, so the advice covers only whole
       huge pages inside the buffer and none of its neighbours' memory. A 5 MiB buffer at 0x2FF020
       ends at 0x7FF020, which gives 0x400000 to 0x600000: one huge page. */
    const uintptr_t huge = (uintptr_t)2 << 20;
    const uintptr_t start = ((uintptr_t)buf + huge - 1) & ~(huge - 1);
    const uintptr_t end = ((uintptr_t)buf + (uintptr_t)len) & ~(huge - 1);
    /* A buffer that holds no whole huge page gives end <= start, and the unsigned difference would
       wrap to a huge length. The result is ignored because this is only advice: if the kernel
       declines, the memory works as before. The callers ask before they write, since the page size
       is settled at the first touch. */
    if (end > start) (void)madvise((void *)start, end - start, MADV_HUGEPAGE);
#else
    (void)buf;
    (void)len;
#endif
}

/* threads=: 0 (the processors this process may run on) or a count; the
 * library takes it as it is (plait_encode_mt). */
static int parse_threads(PyObject *obj, unsigned *threads) {
    /* As in parse_size, bool has to be refused by name because it converts to an integer without
       complaint. */
    if (PyBool_Check(obj)) {
        PyErr_SetString(PyExc_TypeError, "threads must be an int, not bool");
        return -1;
    }
    PyObject *index = PyNumber_Index(obj);
    if (index == NULL) return -1;
    /* Unlike parse_size, a number beyond long keeps Python's own OverflowError, which the test for
       -1 passes on. */
    const long v = PyLong_AsLong(index);
    Py_DECREF(index);
    if (v == -1 && PyErr_Occurred()) return -1;
    /* The sign is tested first, so the cast to unsigned long sees only values from 0 up. The upper
       test matters where long is wider than unsigned int: 4294967296 would otherwise narrow to 0,
       which means every processor. */
    if (v < 0 || (unsigned long)v > UINT_MAX) {
        PyErr_Format(PyExc_ValueError, "threads must be 0 (every processor) or a count, not %ld",
                     v);
        return -1;
    }
    *threads = (unsigned)v;
    return 0;
}

/* The common body of encode and decode: it settles the layout, takes a view of data, settles the
   size, finds or makes the destination and calls the library once. Before the view of data is
   taken a failure may return directly; after that it must go to done, which releases the views and
   drops a half-made result. */
static PyObject *run(PyObject *args, PyObject *kwargs, int decode) {
    /* The order here, the format string's and the variables' must agree. Everything after '$' is
       keyword-only, so only data and size can be given by position. */
    static char *keywords[] = {"data", "size", "layout", "out", "mode", "threads", NULL};
    PyObject *data, *size_obj = Py_None, *layout_obj = NULL, *out_obj = Py_None, *mode = NULL,
                    *threads_obj = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O$OOOO", keywords, &data, &size_obj,
                                     &layout_obj, &out_obj, &mode, &threads_obj))
        return NULL;
    /* An omitted threads= means one thread, not the 0 that asks for every processor. None is not
       treated as omitted: it reaches parse_threads and raises TypeError. */
    unsigned threads = 1;
    if (threads_obj != NULL && parse_threads(threads_obj, &threads) < 0) return NULL;

    /* auto_too is 0, so the row picked is never "auto" and its value can go to the library as it
       is. */
    const int named = pick_either(layout_obj, mode, 0);
    if (named < 0) return NULL;
    const int layout = names[named].value;

    Py_buffer in;
    if (get_buffer(data, &in, PyBUF_C_CONTIGUOUS, "data") < 0) return NULL;

    PyObject *result = NULL;
    /* Zeroed so that out.obj is null at done when the call fails before, or never needs, a second
       view. */
    Py_buffer out = {0};
    /* The buffer's item size is the default: a float64 array gives 8. An explicit size replaces
       it, whatever the item type, and goes through parse_size first. */
    long long size = in.itemsize;
    if (size_obj != Py_None) {
        if (parse_size(size_obj, &size) < 0) goto done;
    } else if (size == 1) {
        /* bytes, bytearray, uint8: an item size of 1 would change nothing,
         * and the array that decode restores has long lost its dtype. */
        PyErr_SetString(PyExc_TypeError,
                        "size is needed: the buffer's item size is 1 (bytes, bytearray or "
                        "uint8), so it cannot tell the element size");
        goto done;
    }

    uint8_t *dst;
    if (out_obj == Py_None) {
        /* The bytes object starts with undefined contents. Writing into it is allowed because no
           other code holds a reference yet, and every path that fails to fill it clears it at
           done. */
        result = PyBytes_FromStringAndSize(NULL, in.len);
        if (result == NULL) goto done;
        dst = (uint8_t *)PyBytes_AS_STRING(result);
        huge_pages(dst, in.len);
    } else {
        if (get_buffer(out_obj, &out, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE, "out") < 0) goto done;
        /* The lengths are compared in bytes, so out may have another item type or shape than data. */
        if (out.len != in.len) {
            PyErr_Format(PyExc_ValueError, "out has %zd bytes, data has %zd: they must be equal",
                         out.len, in.len);
            goto done;
        }
        dst = out.buf;
        /* out itself is returned, so the caller needs a reference of its own. If the transform
           fails, done drops this extra reference and the caller's array lives on. */
        Py_INCREF(out_obj);
        result = out_obj;
    }

    /* Both views stay exported while the GIL is released, so neither buffer
     * can be resized or freed under the transform. The library refuses
     * overlapping buffers itself, before it writes anything. */
    int rc;
    /* Between these macros no Python object may be touched and no exception set. That is why the
       code is only stored, and turned into an exception once the GIL is held again. */
    Py_BEGIN_ALLOW_THREADS;
    rc = (decode ? plait_decode_mt : plait_encode_mt)(layout, in.buf, (size_t)in.len, dst,
                                                      (size_t)size, threads);
    Py_END_ALLOW_THREADS;
    if (rc != PLAIT_OK) PyErr_SetString(PyExc_ValueError, plait_strerror(rc));

done:
    /* Success and failure both end here. The second view is released only if it was taken, while
       the first always was by the time anything jumps here. */
    if (out.obj != NULL) PyBuffer_Release(&out);
    PyBuffer_Release(&in);
    /* A pending exception, not rc, decides the outcome, so each failing step above only has to set
       one. Returning an object with an exception set would make the interpreter raise SystemError. */
    if (PyErr_Occurred()) Py_CLEAR(result);
    return result;
}

static PyObject *encode(PyObject *self, PyObject *args, PyObject *kwargs) {
    (void)self;
    return run(args, kwargs, 0);
}

static PyObject *decode(PyObject *self, PyObject *args, PyObject *kwargs) {
    (void)self;
    return run(args, kwargs, 1);
}

/* The codecs' settings pass the same checks as encode's arguments; auto=True
 * takes "auto" too. */
static PyObject *check_settings(PyObject *self, PyObject *args, PyObject *kwargs) {
    (void)self;
    /* size is required here because there is no buffer whose item size could stand in for it.
       layout may be given by position, unlike in encode. */
    static char *keywords[] = {"size", "layout", "mode", "auto", NULL};
    PyObject *size_obj, *layout = NULL, *mode = NULL;
    int auto_too = 0;
    long long size;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O$Op", keywords, &size_obj, &layout, &mode,
                                     &auto_too))
        return NULL;
    if (parse_size(size_obj, &size) < 0) return NULL;
    const int named = pick_either(layout, mode, auto_too);
    if (named < 0) return NULL;
    /* The name comes from the layout column even if mode= was given, so mode='shuffle' comes back
       as 'byte' and mode='byte' as 'block'. Callers thus get one spelling for each layout. */
    return Py_BuildValue("Ls", size, names[named].layout);
}

/* The codecs' and plait.advise's threads= pass encode's checks. */
static PyObject *check_threads(PyObject *self, PyObject *arg) {
    (void)self;
    /* Returning the parsed value turns any object with __index__ into a plain int. */
    unsigned threads;
    if (parse_threads(arg, &threads) < 0) return NULL;
    return PyLong_FromUnsignedLong(threads);
}

static PyObject *cpu_level(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    return PyLong_FromLong(cpu_level_query());
}

static PyObject *level_name(PyObject *self, PyObject *unused) {
    (void)self;
    (void)unused;
    cpu_level_query(); /* the name never detects on its own */
    return PyUnicode_FromString(cpu_level_name());
}

/* Auto mode: the choice and the header are plait_auto's; here only the
 * arguments, the result buffer and the GIL. */
static PyObject *auto_error(int code) {
    /* Every path returns null with an exception set, so callers may return the result directly or,
       where they have a buffer to release, ignore it and go to done. */
    if (code == PLAIT_AUTO_ERROR_MEMORY) return PyErr_NoMemory();
    PyErr_Format(PyExc_ValueError, "plait auto: %s", plait_auto_strerror(code));
    return NULL;
}

/* The result is always a new bytes object, since it is longer than data by the header. An item
   size of 1 is accepted here without an explicit size, unlike in run. choice goes to the library
   unchecked, and a code other than PLAIT_AUTO_OK comes back as an exception. */
static PyObject *auto_encode(PyObject *self, PyObject *args, PyObject *kwargs) {
    (void)self;
    static char *keywords[] = {"data", "size", "choice", "threads", NULL};
    PyObject *data, *size_obj = Py_None, *threads_obj = NULL;
    int choice = PLAIT_AUTO_ESTIMATE;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O$iO", keywords, &data, &size_obj, &choice,
                                     &threads_obj))
        return NULL;
    unsigned threads = 1;
    if (threads_obj != NULL && parse_threads(threads_obj, &threads) < 0) return NULL;
    Py_buffer in;
    if (get_buffer(data, &in, PyBUF_C_CONTIGUOUS, "data") < 0) return NULL;
    PyObject *result = NULL;
    long long size = in.itemsize;
    if (size_obj != Py_None && parse_size(size_obj, &size) < 0) goto done;
    /* The full length must be known before the allocation. A result of 0 reports arguments that
       have no encoded size, and the upper test keeps the cast to Py_ssize_t below from turning
       negative. */
    const size_t total = plait_auto_encoded_size((size_t)in.len, (size_t)size);
    if (total == 0 || total > PY_SSIZE_T_MAX) {
        auto_error(PLAIT_AUTO_ERROR_ARGUMENT);
        goto done;
    }
    result = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)total);
    if (result == NULL) goto done;
    uint8_t *dst = (uint8_t *)PyBytes_AS_STRING(result);
    huge_pages(dst, (Py_ssize_t)total);
    int rc;
    Py_BEGIN_ALLOW_THREADS;
    rc = plait_auto_encode_mt(in.buf, (size_t)in.len, dst, (size_t)size, choice, NULL, threads);
    Py_END_ALLOW_THREADS;
    /* The return value is dropped on purpose: the exception it set is what makes done clear the
       result. */
    if (rc != PLAIT_AUTO_OK) auto_error(rc);
done:
    PyBuffer_Release(&in);
    if (PyErr_Occurred()) Py_CLEAR(result);
    return result;
}

/* Takes no size and no layout, since the header says how to restore the data. The cleanup rules
   are those of run: nothing to release before the view of data, everything through done after it. */
static PyObject *auto_decode(PyObject *self, PyObject *args, PyObject *kwargs) {
    (void)self;
    static char *keywords[] = {"data", "out", "threads", NULL};
    PyObject *data, *out_obj = Py_None, *threads_obj = NULL;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|$OO", keywords, &data, &out_obj,
                                     &threads_obj))
        return NULL;
    unsigned threads = 1;
    if (threads_obj != NULL && parse_threads(threads_obj, &threads) < 0) return NULL;
    Py_buffer in, out = {0};
    if (get_buffer(data, &in, PyBUF_C_CONTIGUOUS, "data") < 0) return NULL;
    PyObject *result = NULL;
    size_t length = 0;
    /* The header is read first, because the decoded length sizes the new bytes object or is
       checked against out. It differs from in.len, which counts the header too. */
    int rc = plait_auto_header(in.buf, (size_t)in.len, &length, NULL, NULL);
    if (rc != PLAIT_AUTO_OK) {
        auto_error(rc);
        goto done;
    }
    uint8_t *dst;
    if (out_obj == Py_None) {
        result = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)length);
        if (result == NULL) goto done;
        dst = (uint8_t *)PyBytes_AS_STRING(result);
    } else {
        if (get_buffer(out_obj, &out, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE, "out") < 0) goto done;
        /* out must match exactly; a larger buffer is refused as well, so no tail is left with old
           contents. */
        if ((size_t)out.len != length) {
            PyErr_Format(PyExc_ValueError, "out has %zd bytes, the data decodes to %zu", out.len,
                         length);
            goto done;
        }
        /* Two half-open ranges overlap when each starts before the other ends. With data at 100 to
           180 and out at 164 to 228, 100 < 228 and 164 < 180, so the call is refused; with out
           starting at 180 the second test fails and it goes on. An empty result writes nothing and
           skips the test. */
        const char *a = in.buf, *b = out.buf;
        if (length > 0 && a < b + out.len && b < a + in.len) {
            PyErr_SetString(PyExc_ValueError, "out must not overlap data");
            goto done;
        }
        dst = out.buf;
        /* As in run, the reference returned to the caller, dropped at done if the decoding fails. */
        Py_INCREF(out_obj);
        result = out_obj;
    }
    Py_BEGIN_ALLOW_THREADS;
    rc = plait_auto_decode_mt(in.buf, (size_t)in.len, dst, threads);
    Py_END_ALLOW_THREADS;
    if (rc != PLAIT_AUTO_OK) auto_error(rc);
done:
    if (out.obj != NULL) PyBuffer_Release(&out);
    PyBuffer_Release(&in);
    if (PyErr_Occurred()) Py_CLEAR(result);
    return result;
}

/* The estimate alone, with its knobs, for the benchmark that tunes them. */
static PyObject *auto_choose(PyObject *self, PyObject *args, PyObject *kwargs) {
    (void)self;
    /* Nothing is transformed: the call returns only the number of the choice. The size is required
       and checked before the view is taken, so these early returns have nothing to release. */
    static char *keywords[] = {"data", "size", "estimator", "sample", NULL};
    PyObject *data, *size_obj;
    int estimator = PLAIT_AUTO_ZSTD1;
    Py_ssize_t sample = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OO|$in", keywords, &data, &size_obj, &estimator,
                                     &sample))
        return NULL;
    long long size;
    if (parse_size(size_obj, &size) < 0) return NULL;
    /* The sign is tested before the cast to size_t, which would turn -1 into the largest possible
       sample. */
    if (sample < 0) return auto_error(PLAIT_AUTO_ERROR_ARGUMENT);
    Py_buffer in;
    if (get_buffer(data, &in, PyBUF_C_CONTIGUOUS, "data") < 0) return NULL;
    int rc;
    Py_BEGIN_ALLOW_THREADS;
    rc = plait_auto_choose(in.buf, (size_t)in.len, (size_t)size, estimator, (size_t)sample);
    Py_END_ALLOW_THREADS;
    /* The view is released before the result is examined, so both outcomes share one release.
       Negative codes are errors and the rest are choices. */
    PyBuffer_Release(&in);
    return rc < 0 ? auto_error(rc) : PyLong_FromLong(rc);
}

/* ---- plait.advise over the chooser (choose/) ---- */

/* A trial as plait.advise holds it: (size or None, the chooser's name of
 * its layout). */
static PyObject *trial_tuple(const struct plait_choose_trial *t) {
    /* Layout 0 is the data untransformed, for which a size has no meaning, so None takes its
       place; parse_trial accepts that form back. The cast matches the 'k' format, which reads an
       unsigned long from the argument list, while the field is narrower on many platforms. */
    if (t->layout == 0) return Py_BuildValue("(Os)", Py_None, plait_choose_layout_name(0));
    return Py_BuildValue("(ks)", (unsigned long)t->size, plait_choose_layout_name(t->layout));
}

/* The layouts the candidates hold. */
static const int trial_layouts[] = {0, PLAIT_LAYOUT_BLOCK, PLAIT_LAYOUT_NIBBLE,
                                    PLAIT_LAYOUT_BYTE_DELTA, PLAIT_LAYOUT_NIBBLE_DELTA};

/* (size or None, layout[, nbytes]) into a trial. */
static int parse_trial(PyObject *item, int with_bytes, struct plait_choose_trial *t) {
    /* The inverse of trial_tuple, with a stored byte count as a third item if with_bytes is set.
       Each item must be a tuple of exactly two or three values accordingly. The two objects are
       borrowed from it, so nothing is released here. */
    PyObject *size_obj, *layout_obj;
    Py_ssize_t bytes = 0;
    /* Clears the fields that the tuple does not carry, so a trial enters a measurement with no
       bytes or seconds and an untransformed one keeps size 0. */
    memset(t, 0, sizeof *t);
    if (with_bytes ? !PyArg_ParseTuple(item, "OUn", &size_obj, &layout_obj, &bytes)
                   : !PyArg_ParseTuple(item, "OU", &size_obj, &layout_obj))
        return -1;
    /* The field is unsigned: a negative count becomes 0 instead of wrapping to a huge one. */
    t->bytes = bytes < 0 ? 0 : (size_t)bytes;
    /* The mark for no match has to be negative, as 0 is a layout of its own. */
    t->layout = -1;
    /* The names come from the chooser, the same source trial_tuple uses, so whatever that function
       gives out is understood here. */
    for (size_t i = 0; i < sizeof trial_layouts / sizeof *trial_layouts; ++i)
        if (PyUnicode_CompareWithASCIIString(layout_obj,
                                             plait_choose_layout_name(trial_layouts[i])) == 0)
            t->layout = trial_layouts[i];
    if (t->layout < 0) {
        PyErr_Format(PyExc_ValueError,
                     "a trial's layout is 'none', 'block', 'nibble', 'byte-delta' or "
                     "'nibble-delta', not %R",
                     layout_obj);
        return -1;
    }
    /* The size of an untransformed trial is not looked at, so None or any other object passes
       there. */
    if (t->layout == 0) return 0;
    long long size = 0;
    if (parse_size(size_obj, &size) < 0) return -1;
    /* parse_size allows more than the chooser does, so the tighter limit is applied before the
       value is narrowed to 32 bits. */
    if (size > PLAIT_CHOOSE_MAX_SIZE) {
        PyErr_Format(PyExc_ValueError, "a trial's size is at most %lu, not %lld",
                     (unsigned long)PLAIT_CHOOSE_MAX_SIZE, size);
        return -1;
    }
    t->size = (uint32_t)size;
    return 0;
}

/* The trials of a list, malloc'd; null with an exception set. */
static struct plait_choose_trial *parse_trials(PyObject *list, int with_bytes, size_t *count) {
    /* Gives the list or tuple itself, or a new list made from another iterable. The items read
       below are borrowed from it, so it is kept until the loop ends. */
    PyObject *seq = PySequence_Fast(list, "trials must be a sequence");
    if (seq == NULL) return NULL;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    /* An empty sequence still asks for one element, so a null return stands for failure alone. The
       memory comes from PyMem_Calloc, so callers must free it with PyMem_Free while they hold the
       GIL. */
    struct plait_choose_trial *trials = PyMem_Calloc(n == 0 ? 1 : (size_t)n, sizeof *trials);
    if (trials == NULL) PyErr_NoMemory();
    for (Py_ssize_t i = 0; trials != NULL && i < n; ++i) {
        /* The first bad item frees the array and ends the loop through the null test in its
           condition; parse_trial's exception stays set for the caller. */
        if (parse_trial(PySequence_Fast_GET_ITEM(seq, i), with_bytes, &trials[i]) < 0) {
            PyMem_Free(trials);
            trials = NULL;
        }
    }
    Py_DECREF(seq);
    *count = (size_t)n;
    return trials;
}

/* Candidate sizes, 1 to PLAIT_CHOOSE_MAX_SIZE each, malloc'd. */
static uint32_t *parse_sizes(PyObject *list, size_t *count) {
    /* Follows parse_trials in its ownership and its empty case: the caller frees the array with
       PyMem_Free, and null always comes with an exception. */
    PyObject *seq = PySequence_Fast(list, "sizes must be a sequence");
    if (seq == NULL) return NULL;
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    uint32_t *sizes = PyMem_Calloc(n == 0 ? 1 : (size_t)n, sizeof *sizes);
    if (sizes == NULL) PyErr_NoMemory();
    for (Py_ssize_t i = 0; sizes != NULL && i < n; ++i) {
        long long size = 0;
        if (parse_size(PySequence_Fast_GET_ITEM(seq, i), &size) < 0 ||
            size > PLAIT_CHOOSE_MAX_SIZE) {
            /* Two failures meet here. parse_size has already set its exception for a bad type or
               range; a size that it accepted but that is above the chooser's limit has none yet. */
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_ValueError, "sizes are at most %lu, not %lld",
                             (unsigned long)PLAIT_CHOOSE_MAX_SIZE, size);
            PyMem_Free(sizes);
            sizes = NULL;
        } else {
            sizes[i] = (uint32_t)size;
        }
    }
    Py_DECREF(seq);
    *count = (size_t)n;
    return sizes;
}

/* The sizes are copied into a C array before the view is taken, because the sampling runs without
   the GIL and cannot read Python objects. */
static PyObject *advise_sample(PyObject *self, PyObject *args) {
    (void)self;
    PyObject *data, *sizes_obj;
    Py_ssize_t want;
    if (!PyArg_ParseTuple(args, "OOn", &data, &sizes_obj, &want)) return NULL;
    if (want < 0) {
        PyErr_Format(PyExc_ValueError, "sample_bytes must not be negative, not %zd", want);
        return NULL;
    }
    size_t count = 0;
    uint32_t *sizes = parse_sizes(sizes_obj, &count);
    if (sizes == NULL) return NULL;
    Py_buffer in;
    /* The sizes already exist at this point, so a refused buffer has to free them before it
       returns. */
    if (get_buffer(data, &in, PyBUF_C_CONTIGUOUS, "data") < 0) {
        PyMem_Free(sizes);
        return NULL;
    }
    struct plait_choose_sample s;
    int rc;
    Py_BEGIN_ALLOW_THREADS;
    rc = plait_choose_sample_buffer(in.buf, (size_t)in.len, (size_t)want, sizes, count, &s);
    Py_END_ALLOW_THREADS;
    PyBuffer_Release(&in);
    PyMem_Free(sizes);
    /* Stays null on each error branch, so the one return at the end serves all outcomes. On
       success Py_BuildValue copies the sample's bytes into a new bytes object, which is why the
       sample can be freed right after it. */
    PyObject *result = NULL;
    if (rc == PLAIT_CHOOSE_ERROR_MEMORY)
        PyErr_NoMemory();
    else if (rc == PLAIT_CHOOSE_ERROR_EMPTY)
        PyErr_SetString(PyExc_ValueError, "data is empty: there is nothing to measure");
    else if (rc != PLAIT_CHOOSE_OK)
        PyErr_SetString(PyExc_ValueError, "bad sizes for a sample");
    else
        result = Py_BuildValue("(y#nOO)", (const char *)s.bytes, (Py_ssize_t)s.size,
                               (Py_ssize_t)s.pieces, s.whole ? Py_True : Py_False,
                               s.aligned ? Py_True : Py_False);
    plait_choose_sample_free(&s);
    return result;
}

static PyObject *advise_candidates(PyObject *self, PyObject *arg) {
    (void)self;
    size_t count = 0;
    uint32_t *sizes = parse_sizes(arg, &count);
    if (sizes == NULL) return NULL;
    /* Room for the most the candidates can need: one entry besides PLAIT_CHOOSE_PER_SIZE for each
       size. The call below returns how many it filled, and only those go into the list. */
    struct plait_choose_trial *trials =
        PyMem_Calloc(1 + PLAIT_CHOOSE_PER_SIZE * count, sizeof *trials);
    PyObject *list = NULL;
    if (trials == NULL) {
        PyErr_NoMemory();
    } else {
        const size_t n = plait_choose_candidates(sizes, count, trials);
        /* The new list has empty slots that PyList_SET_ITEM fills, taking over each item's
           reference. If an item fails, clearing the list drops those already placed, and the
           loop's null test ends it. The arrays are freed on every path. */
        list = PyList_New((Py_ssize_t)n);
        for (size_t i = 0; list != NULL && i < n; ++i) {
            PyObject *item = trial_tuple(&trials[i]);
            if (item == NULL)
                Py_CLEAR(list);
            else
                PyList_SET_ITEM(list, (Py_ssize_t)i, item);
        }
    }
    PyMem_Free(trials);
    PyMem_Free(sizes);
    return list;
}

/* A named compressor and a level within its range (None: its default). */
static const struct plait_choose_codec *parse_codec(const char *name, PyObject *level_obj,
                                                    int *level) {
    /* The entry belongs to the chooser and is not freed by the callers. Null always comes with an
       exception, so they can return at once. */
    const struct plait_choose_codec *codec = plait_choose_find_codec(name);
    if (codec == NULL) {
        PyErr_Format(PyExc_ValueError, "unknown compressor '%s' (%s)", name,
                     plait_choose_codec_names());
        return NULL;
    }
    *level = codec->default_level;
    /* None is the only way to ask for the default; any other object must convert to an integer
       within the range. */
    if (level_obj == Py_None) return codec;
    const long v = PyLong_AsLong(level_obj);
    if (v == -1 && PyErr_Occurred()) return NULL;
    /* Both ends are allowed. The comparison is made in long, before the value is narrowed to int:
       where long has 64 bits, 4294967297 would narrow to 1 and pass as a level. */
    if (v < codec->min_level || v > codec->max_level) {
        PyErr_Format(PyExc_ValueError, "level for %s takes %d to %d, not %ld", codec->name,
                     codec->min_level, codec->max_level, v);
        return NULL;
    }
    *level = (int)v;
    return codec;
}

/* The arguments are checked in the order compressor, trials, data, from those that hold nothing to
   those that need a release, so each failure undoes only what came before it. */
static PyObject *advise_measure(PyObject *self, PyObject *args) {
    (void)self;
    PyObject *data, *list, *level_obj;
    const char *name;
    if (!PyArg_ParseTuple(args, "OOsO", &data, &list, &name, &level_obj)) return NULL;
    int level = 0;
    const struct plait_choose_codec *codec = parse_codec(name, level_obj, &level);
    if (codec == NULL) return NULL;
    size_t count = 0;
    /* The trials are given without byte counts: the measurement writes bytes and seconds into this
       array, and the list below is read from it. */
    struct plait_choose_trial *trials = parse_trials(list, 0, &count);
    if (trials == NULL) return NULL;
    Py_buffer in;
    if (get_buffer(data, &in, PyBUF_C_CONTIGUOUS, "data") < 0) {
        PyMem_Free(trials);
        return NULL;
    }
    int rc;
    Py_BEGIN_ALLOW_THREADS;
    rc = plait_choose_measure(in.buf, (size_t)in.len, PLAIT_CHOOSE_TOOL_CHUNK, codec, level, trials,
                              count, NULL, NULL);
    Py_END_ALLOW_THREADS;
    /* The view is needed only for the measurement; the trials stay until the results are copied
       out. */
    PyBuffer_Release(&in);
    PyObject *result = NULL;
    if (rc == PLAIT_CHOOSE_ERROR_MEMORY) {
        PyErr_NoMemory();
    } else if (rc != PLAIT_CHOOSE_OK) {
        PyErr_Format(PyExc_ValueError, "%s -%d failed on the sample", codec->name, level);
    } else {
        result = PyList_New((Py_ssize_t)count);
        /* Entry i of the result is made from trials[i]. A failed item clears the list and ends the
           loop, and null is then returned with that exception. */
        for (size_t i = 0; result != NULL && i < count; ++i) {
            PyObject *item = Py_BuildValue("(nd)", (Py_ssize_t)trials[i].bytes, trials[i].seconds);
            if (item == NULL)
                Py_CLEAR(result);
            else
                PyList_SET_ITEM(result, (Py_ssize_t)i, item);
        }
    }
    PyMem_Free(trials);
    return result;
}

/* The trials best first, as (size, layout) each, and the places in that
 * order of the one to recommend and of the one the tool's command writes,
 * with the margin. */
static PyObject *advise_rank(PyObject *self, PyObject *list) {
    (void)self;
    /* Byte counts are required here, since the ranking works on what advise_measure found or on
       counts the caller kept. */
    size_t count = 0;
    struct plait_choose_trial *trials = parse_trials(list, 1, &count);
    if (trials == NULL) return NULL;
    PyObject *result = NULL;
    /* The untransformed data must be among the trials. With no such trial the scan stops at count,
       and an empty list does so at once, so both give the ValueError. */
    size_t none = 0;
    while (none < count && trials[none].layout != 0)
        ++none;
    if (none == count) {
        PyErr_SetString(PyExc_ValueError, "the trials must hold the data as it is ('none')");
    } else {
        /* The ranking comes first: the list below is read from trials after it, and the places
           returned refer to that order. Building the list earlier would pair the places with the
           wrong trials. Within this block the variable hides the function pick. */
        const size_t pick = plait_choose_rank(trials, count, PLAIT_CHOOSE_MARGIN_PER_MILLE);
        const size_t tool = plait_choose_tool_pick(trials, count, PLAIT_CHOOSE_MARGIN_PER_MILLE);
        PyObject *order = PyList_New((Py_ssize_t)count);
        for (size_t i = 0; order != NULL && i < count; ++i) {
            PyObject *item = trial_tuple(&trials[i]);
            if (item == NULL)
                Py_CLEAR(order);
            else
                PyList_SET_ITEM(order, (Py_ssize_t)i, item);
        }
        /* 'N' hands the list's reference to the tuple, so it is not released here. If an item
           failed, order is null and result stays null with the exception set. */
        if (order != NULL)
            result = Py_BuildValue("(Nnn)", order, (Py_ssize_t)pick, (Py_ssize_t)tool);
    }
    PyMem_Free(trials);
    return result;
}

static PyObject *advise_command(PyObject *self, PyObject *args) {
    (void)self;
    const char *name, *file;
    PyObject *level_obj, *trial_obj;
    /* 'z' lets file be None, which arrives as a null pointer; 's' would refuse it. */
    if (!PyArg_ParseTuple(args, "sOOz", &name, &level_obj, &trial_obj, &file)) return NULL;
    int level = 0;
    const struct plait_choose_codec *codec = parse_codec(name, level_obj, &level);
    struct plait_choose_trial t;
    /* parse_trial is called only once the compressor is known to be good, so it never runs with an
       exception already pending. */
    if (codec == NULL || parse_trial(trial_obj, 0, &t) < 0) return NULL;
    /* Two passes: the first, with no buffer, only returns the length, which does not count the
       final zero; the second writes the text. */
    const size_t length = plait_choose_command(codec, level, &t, file, NULL, 0);
    PyObject *line = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)length);
    if (line == NULL) return NULL;
    /* length + 1 fits because a bytes object keeps one more byte than its length for a terminating
       zero. Both calls must get the same arguments, or the length no longer holds. */
    plait_choose_command(codec, level, &t, file, PyBytes_AS_STRING(line), length + 1);
    /* The line may contain a file name, so it is decoded with the file system's encoding and error
       handler instead of strictly as UTF-8. */
    PyObject *text = PyUnicode_DecodeFSDefaultAndSize(PyBytes_AS_STRING(line), (Py_ssize_t)length);
    Py_DECREF(line);
    return text;
}

/* zstd's own settings after one transform that stored nbytes: (level,
 * min_match, nbytes, seconds) each, in the chooser's order, and the index of
 * the one to recommend (None: the level asked for stays the advice). */
static PyObject *advise_zstd(PyObject *self, PyObject *args) {
    (void)self;
    /* The trial is parsed with its byte count, because that count is what the settings have to
       beat at the end. */
    PyObject *data, *trial_obj;
    if (!PyArg_ParseTuple(args, "OO", &data, &trial_obj)) return NULL;
    struct plait_choose_trial t;
    if (parse_trial(trial_obj, 1, &t) < 0) return NULL;
    /* The settings live on the stack, so the returns below have nothing to free once the view is
       released. The first call fills in what to try, the measurement adds bytes and seconds, and
       the pick reads them. */
    struct plait_choose_zstd_setting settings[PLAIT_CHOOSE_ZSTD_SETTINGS];
    const size_t count = plait_choose_zstd_settings(settings);
    Py_buffer in;
    if (get_buffer(data, &in, PyBUF_C_CONTIGUOUS, "data") < 0) return NULL;
    int rc;
    Py_BEGIN_ALLOW_THREADS;
    rc = plait_choose_measure_zstd(in.buf, (size_t)in.len, PLAIT_CHOOSE_TOOL_CHUNK, &t, settings,
                                   count);
    Py_END_ALLOW_THREADS;
    PyBuffer_Release(&in);
    if (rc == PLAIT_CHOOSE_ERROR_MEMORY) return PyErr_NoMemory();
    if (rc != PLAIT_CHOOSE_OK) {
        PyErr_SetString(PyExc_ValueError, "zstd's settings failed on the sample");
        return NULL;
    }
    PyObject *result = PyList_New((Py_ssize_t)count);
    for (size_t i = 0; result != NULL && i < count; ++i) {
        PyObject *item = Py_BuildValue("(iind)", settings[i].level, settings[i].min_match,
                                       (Py_ssize_t)settings[i].bytes, settings[i].seconds);
        if (item == NULL)
            Py_CLEAR(result);
        else
            PyList_SET_ITEM(result, (Py_ssize_t)i, item);
    }
    if (result == NULL) return NULL;
    /* An index into settings, and so into the list just made, or count if none beats the trial's
       bytes by the margin; that case becomes None. */
    const size_t pick =
        plait_choose_pick_zstd(settings, count, t.bytes, PLAIT_CHOOSE_MARGIN_PER_MILLE);
    /* 'N' passes the list's reference on in both returns, so no release follows. */
    if (pick == count) return Py_BuildValue("(NO)", result, Py_None);
    return Py_BuildValue("(Nn)", result, (Py_ssize_t)pick);
}

static PyObject *advise_zstd_command(PyObject *self, PyObject *args) {
    (void)self;
    /* Only the level and the minimum match come from the caller, written straight into the
       structure; the measured fields stay zero. */
    struct plait_choose_zstd_setting z = {0, 0, 0, 0.0};
    PyObject *trial_obj;
    const char *file;
    if (!PyArg_ParseTuple(args, "iiOz", &z.level, &z.min_match, &trial_obj, &file)) return NULL;
    struct plait_choose_trial t;
    if (parse_trial(trial_obj, 0, &t) < 0) return NULL;
    /* The same two passes as in advise_command: first the length, then the text into a bytes
       object with room for the final zero. */
    const size_t length = plait_choose_command_zstd(&z, &t, file, NULL, 0);
    PyObject *line = PyBytes_FromStringAndSize(NULL, (Py_ssize_t)length);
    if (line == NULL) return NULL;
    plait_choose_command_zstd(&z, &t, file, PyBytes_AS_STRING(line), length + 1);
    PyObject *text = PyUnicode_DecodeFSDefaultAndSize(PyBytes_AS_STRING(line), (Py_ssize_t)length);
    Py_DECREF(line);
    return text;
}

static PyObject *advise_codec(PyObject *self, PyObject *args) {
    (void)self;
    const char *name;
    if (!PyArg_ParseTuple(args, "s", &name)) return NULL;
    const struct plait_choose_codec *codec = plait_choose_find_codec(name);
    /* An unknown name is an answer here, not an error as in parse_codec, so a caller can ask
       whether a compressor exists without catching anything. */
    if (codec == NULL) Py_RETURN_NONE;
    return Py_BuildValue("(iii)", codec->min_level, codec->max_level, codec->default_level);
}

/* The stream core (stream/plait_stream.h) under encode_file/decode_file:
 * the output's rules and the chunk loop, with the GIL released. */
#define OUTPUT_CAPSULE "plait._plait.output"

/* A result of the stream core as the exception Python's own file calls
 * raise for it; shown names the output. */
static PyObject *stream_error(int code, int error, PyObject *shown) {
    /* Always returns null with an exception set. shown is used only for the same-file and open
       errors, so callers whose output is already open pass None. */
    switch (code) {
        case PLAIT_STREAM_ERROR_SAME_FILE:
            PyErr_Format(PyExc_ValueError, "output %R is the input file", shown);
            return NULL;
        case PLAIT_STREAM_ERROR_MEMORY:
            return PyErr_NoMemory();
        case PLAIT_STREAM_ERROR_SHRANK:
            PyErr_SetString(PyExc_OSError, "the input file shrank while it was read");
            return NULL;
        case PLAIT_STREAM_ERROR_OPEN:
            /* errno is set again from the code's own copy, since taking the GIL back may have
               changed it. Python then picks the matching subclass of OSError, for example
               FileNotFoundError for ENOENT. */
            errno = error;
            return PyErr_SetFromErrnoWithFilenameObject(PyExc_OSError, shown);
        case PLAIT_STREAM_ERROR_ARGUMENT:
            /* No system call failed in this case, so a number is supplied: the caller sees what a
               bad descriptor gives elsewhere. */
            errno = EBADF;
            return PyErr_SetFromErrno(PyExc_OSError);
        default: /* ERROR_INPUT (EISDIR), ERROR_READ, ERROR_WRITE */
            errno = error;
            return PyErr_SetFromErrno(PyExc_OSError);
    }
}

/* Runs when the last reference to the capsule goes. end_output leaves the pointer in the capsule,
   so the structure is freed here whether or not the output was ended first. */
static void free_output(PyObject *capsule) {
    plait_output_free(PyCapsule_GetPointer(capsule, OUTPUT_CAPSULE));
}

/* The capsule's name is compared, so any other object raises ValueError and gives null. The
   pointer is borrowed: it lasts only as long as the capsule, which the caller's argument tuple
   keeps alive during a call. */
static plait_output *get_output(PyObject *capsule) {
    return PyCapsule_GetPointer(capsule, OUTPUT_CAPSULE);
}

/* A number outside the range of int becomes -1 and is left for the stream core to judge. A plain
   cast could make it a real descriptor: 4294967297 would narrow to 1, standard output. */
static int parse_fd(PyObject *obj, int *fd) {
    const long value = PyLong_AsLong(obj);
    if (value == -1 && PyErr_Occurred()) return -1;
    *fd = value < 0 || value > INT_MAX ? -1 : (int)value;
    return 0;
}

static PyObject *open_output(PyObject *self, PyObject *args) {
    (void)self;
    PyObject *target, *shown = NULL;
    int input_fd;
    if (!PyArg_ParseTuple(args, "Oi|O", &target, &input_fd, &shown)) return NULL;
    /* What errors name as the output: target itself unless the caller gives something else to
       show. */
    if (shown == NULL) shown = target;
    plait_output *out = NULL;
    int rc, error = 0;
    /* An integer is a descriptor the caller already has open and is only wrapped; anything else is
       converted as a path and opened. */
    if (PyLong_Check(target)) {
        int fd;
        if (parse_fd(target, &fd) < 0) return NULL;
        Py_BEGIN_ALLOW_THREADS;
        rc = plait_output_wrap(fd, input_fd, &out);
        Py_END_ALLOW_THREADS;
    } else {
        PyObject *path;
        /* Accepts str, bytes and path objects and gives a new bytes reference. It is held while
           the GIL is released, since the open reads its memory, and dropped right after. */
        if (!PyUnicode_FSConverter(target, &path)) return NULL;
        /* A FIFO's open blocks until a reader comes. */
        Py_BEGIN_ALLOW_THREADS;
        rc = plait_output_open(PyBytes_AS_STRING(path), input_fd, &out, &error);
        Py_END_ALLOW_THREADS;
        Py_DECREF(path);
    }
    if (rc != PLAIT_STREAM_OK) return stream_error(rc, error, shown);
    /* From here on the capsule owns the output, and dropping the capsule frees it. */
    PyObject *capsule = PyCapsule_New(out, OUTPUT_CAPSULE, free_output);
    if (capsule == NULL) {
        /* Without a capsule no destructor will ever run, so the output is freed by hand. */
        plait_output_free(out);
        return NULL;
    }
    return capsule;
}

static PyObject *end_output(PyObject *self, PyObject *args) {
    (void)self;
    PyObject *capsule;
    int keep;
    if (!PyArg_ParseTuple(args, "Op", &capsule, &keep)) return NULL;
    /* The pointer stays in the capsule after this call, and the structure is released later by
       free_output. */
    plait_output *out = get_output(capsule);
    if (out == NULL) return NULL;
    int rc, error = 0;
    Py_BEGIN_ALLOW_THREADS;
    rc = plait_output_end(out, keep, &error);
    Py_END_ALLOW_THREADS;
    if (rc != PLAIT_STREAM_OK) return stream_error(rc, error, Py_None);
    Py_RETURN_NONE;
}

static PyObject *write_output(PyObject *self, PyObject *args) {
    (void)self;
    PyObject *capsule, *data;
    if (!PyArg_ParseTuple(args, "OO", &capsule, &data)) return NULL;
    plait_output *out = get_output(capsule);
    if (out == NULL) return NULL;
    Py_buffer view;
    /* The view is held until the write returns, so data cannot be resized while other Python
       threads run. */
    if (get_buffer(data, &view, PyBUF_C_CONTIGUOUS, "data") < 0) return NULL;
    int rc, error = 0;
    Py_BEGIN_ALLOW_THREADS;
    rc = plait_output_write(out, view.buf, (size_t)view.len, &error);
    Py_END_ALLOW_THREADS;
    PyBuffer_Release(&view);
    if (rc != PLAIT_STREAM_OK) return stream_error(rc, error, Py_None);
    Py_RETURN_NONE;
}

/* Called by the chunk loop on this thread between chunks, with the GIL
 * released: a Ctrl-C (KeyboardInterrupt) or another handler's exception
 * ends the run, and stays set for the caller. */
struct run_state {
    /* The thread state that the latest release of the GIL returned. stream puts it in, interrupted
       takes it out and replaces it, and stream restores from it at the end. */
    PyThreadState *saved;
};

/* A nonzero result tells the chunk loop to stop. It must be called on the thread that started the
   run, since it restores that thread's state. */
static int interrupted(void *context) {
    struct run_state *state = context;
    /* The GIL must be held for signal handlers to run, and the result is read before it is
       released again. An exception from a handler stays in the thread state across that release,
       which is how stream finds it afterwards. */
    PyEval_RestoreThread(state->saved);
    const int failed = PyErr_CheckSignals() < 0;
    state->saved = PyEval_SaveThread();
    return failed;
}

static PyObject *stream(PyObject *self, PyObject *args) {
    (void)self;
    int input_fd, decode, threads = 1;
    PyObject *capsule, *size_obj, *layout_obj;
    if (!PyArg_ParseTuple(args, "iOOOp|i", &input_fd, &capsule, &size_obj, &layout_obj, &decode,
                          &threads))
        return NULL;
    /* Checked against the stream core's own limit, which differs from the one parse_threads
       applies; the bound also keeps the cast to unsigned below from seeing a negative number. */
    if (threads < 0 || threads > (int)PLAIT_STREAM_MAX_WORKERS) {
        PyErr_Format(PyExc_ValueError, "threads must be 0 (one per processor) to %u, not %d",
                     PLAIT_STREAM_MAX_WORKERS, threads);
        return NULL;
    }
    long long size;
    int named;
    /* Only layout names are taken here, not the older mode names, and 'auto' is refused. named is
       set only if the size passed, and used only if both did. */
    if (parse_size(size_obj, &size) < 0 || (named = pick(layout_obj, 0, 0)) < 0) return NULL;
    const int layout = names[named].value;
    plait_output *out = get_output(capsule);
    if (out == NULL) return NULL;
    /* The run's own descriptor, which it closes once its reader is done: one
     * left reading after a failed write or an interruption must not read
     * whatever the caller's number names after the caller closed it. */
    const int fd = fcntl(input_fd, F_DUPFD_CLOEXEC, 0);
    /* The duplicate shares its file position with the caller's descriptor, so reading moves both.
       After this test it is handed to the run, which closes it, so no path below does. */
    if (fd < 0) return PyErr_SetFromErrno(PyExc_OSError);
    int error = 0;
    /* PyEval_SaveThread is called directly instead of through the usual macros, because the
       callback must be able to take the GIL and replace the saved state in the middle of the run. */
    struct run_state state = {PyEval_SaveThread()};
    const int rc = plait_stream_run(layout, decode, (size_t)size, fd, out, (unsigned)threads,
                                    PLAIT_STREAM_CLOSE_INPUT, interrupted, &state, &error);
    /* Restores what the callback saved last, and must come before anything below touches a Python
       object. */
    PyEval_RestoreThread(state.saved);
    /* The exception was set by the handler that interrupted ran, so null is returned without
       setting another, which would hide a KeyboardInterrupt. */
    if (rc == PLAIT_STREAM_STOPPED) return NULL;
    if (rc != PLAIT_STREAM_OK) return stream_error(rc, error, Py_None);
    Py_RETURN_NONE;
}

/* The flags must match each function's parameters: METH_KEYWORDS functions take three and are cast
   through a neutral function type, and METH_O functions get their one argument itself instead of a
   tuple. The first line of a text up to "--" becomes the signature that Python's help shows, so it
   needs the same defaults as the parsing code. */
static PyMethodDef methods[] = {
    {"auto_encode", (PyCFunction)(void (*)(void))auto_encode, METH_VARARGS | METH_KEYWORDS,
     "auto_encode(data, size=None, *, choice=-1, threads=1)\n--\n\n"
     "The auto header and data transformed as the estimate chose (or as choice forces: 0 "
     "none, 1 byte, 2 nibble, 3 byte-delta), the transform on threads threads (0: every "
     "processor)."},
    {"auto_decode", (PyCFunction)(void (*)(void))auto_decode, METH_VARARGS | METH_KEYWORDS,
     "auto_decode(data, *, out=None, threads=1)\n--\n\nRestores what auto_encode wrote."},
    {"auto_choose", (PyCFunction)(void (*)(void))auto_choose, METH_VARARGS | METH_KEYWORDS,
     "auto_choose(data, size, *, estimator=0, sample=0)\n--\n\n"
     "The choice auto_encode would write (estimator 0 zstd -1, 1 LZ4; sample 0 the default)."},
    {"advise_sample", advise_sample, METH_VARARGS,
     "advise_sample(data, sizes, sample_bytes)\n--\n\n"
     "The chooser's sample of data for those sizes: (bytes, pieces, whole, aligned)."},
    {"advise_candidates", advise_candidates, METH_O,
     "advise_candidates(sizes)\n--\n\nThe settings to try: (size or None, layout) each."},
    {"advise_measure", advise_measure, METH_VARARGS,
     "advise_measure(sample, trials, compressor, level)\n--\n\n"
     "(nbytes, seconds) of each (size, layout) with a named compressor (level None: its default)."},
    {"advise_rank", advise_rank, METH_O,
     "advise_rank(trials)\n--\n\n"
     "For (size, layout, nbytes) each: ((size, layout) best first, the place of the one to "
     "recommend, with the margin)."},
    {"advise_command", advise_command, METH_VARARGS,
     "advise_command(compressor, level, trial, file)\n--\n\n"
     "The command that writes what trial (size, layout) measured; file None: standard input."},
    {"advise_zstd", advise_zstd, METH_VARARGS,
     "advise_zstd(sample, trial)\n--\n\n"
     "(settings, pick): (level, min_match, nbytes, seconds) of each of zstd's settings after "
     "trial (size, layout, nbytes), min_match 0 the level's own; pick the index of the one "
     "that beats trial's nbytes by the margin, or None."},
    {"advise_zstd_command", advise_zstd_command, METH_VARARGS,
     "advise_zstd_command(level, min_match, trial, file)\n--\n\n"
     "The command that writes trial with zstd at that level and minimum match."},
    {"advise_codec", advise_codec, METH_VARARGS,
     "advise_codec(name)\n--\n\nA named compressor's (min, max, default) level, or None."},
    {"encode", (PyCFunction)(void (*)(void))encode, METH_VARARGS | METH_KEYWORDS,
     "encode(data, size=None, *, layout='block', out=None, mode=None, threads=1)\n--\n\n"
     "Writes data in the layout named; see the plait package."},
    {"decode", (PyCFunction)(void (*)(void))decode, METH_VARARGS | METH_KEYWORDS,
     "decode(data, size=None, *, layout='block', out=None, mode=None, threads=1)\n--\n\n"
     "Restores what encode wrote with the same size and layout."},
    {"check_settings", (PyCFunction)(void (*)(void))check_settings, METH_VARARGS | METH_KEYWORDS,
     "check_settings(size, layout=None, *, mode=None, auto=False)\n--\n\n"
     "Raises as encode does for a bad size or layout (auto=True: 'auto' is one too); returns "
     "the size as an int and the layout's name."},
    {"check_threads", check_threads, METH_O,
     "check_threads(threads)\n--\n\nRaises as encode does for a bad threads=; returns it as an "
     "int."},
    {"open_output", open_output, METH_VARARGS,
     "open_output(target, input_fd, shown=target)\n--\n\n"
     "The output of a stream from input_fd (-1: none to check against): a path created or "
     "truncated under the stream core's rules, or a descriptor of the caller's."},
    {"end_output", end_output, METH_VARARGS,
     "end_output(output, keep)\n--\n\n"
     "Closes an output open_output opened; unless keep, removes the file it made."},
    {"write_output", write_output, METH_VARARGS,
     "write_output(output, data)\n--\n\nWrites all of data to an output of open_output."},
    {"stream", stream, METH_VARARGS,
     "stream(input_fd, output, size, layout, decode, threads=1)\n--\n\n"
     "The tool's chunked stream from input_fd into output, without the GIL, with threads "
     "transform workers (0: one per processor)."},
    {"cpu_level", cpu_level, METH_NOARGS,
     "cpu_level()\n--\n\nThe processor level this module's copy of the library detected."},
    {"cpu_level_name", level_name, METH_NOARGS,
     "cpu_level_name()\n--\n\nShort name of that level ('avx2', 'sse4.1', ...)."},
    {NULL, NULL, 0, NULL},
};

/* A size of -1 says that the module has no state per interpreter and cannot be created anew for a
   second one. */
static struct PyModuleDef module = {
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "plait._plait",
    .m_doc = "The libplait named-layout operations over the buffer protocol.",
    .m_size = -1,
    .m_methods = methods,
};

PyMODINIT_FUNC PyInit__plait(void) {
    PyObject *m = PyModule_Create(&module);
    if (m == NULL) return NULL;
    /* The sample size and the margin are exported from the library's own constants, so Python code
       can use the same margin that advise_rank and advise_zstd apply. */
    if (PyModule_AddStringConstant(m, "__version__", PLAIT_VERSION) < 0 ||
        PyModule_AddIntConstant(m, "ADVISE_SAMPLE", (long)PLAIT_CHOOSE_SAMPLE) < 0 ||
        PyModule_AddIntConstant(m, "ADVISE_MARGIN_PER_MILLE", PLAIT_CHOOSE_MARGIN_PER_MILLE) < 0)
        goto fail;
    /* Each layout's name under the older keyword mode=. */
    PyObject *modes = PyDict_New();
    /* PyModule_AddObject takes over the reference only if it succeeds, so a failure releases it
       here. After success modes is borrowed from the module, and later failures release the module
       alone. */
    if (modes == NULL || PyModule_AddObject(m, "MODE_NAMES", modes) < 0) {
        Py_XDECREF(modes);
        goto fail;
    }
    for (int i = 0; i < name_count; ++i) {
        /* Both branches give a new reference, so one release below fits either. The result maps
           'byte' to 'shuffle', 'block' to 'byte', and the delta layouts to None. */
        PyObject *mode = names[i].mode ? PyUnicode_FromString(names[i].mode) : Py_NewRef(Py_None);
        if (mode == NULL || PyDict_SetItemString(modes, names[i].layout, mode) < 0) {
            Py_XDECREF(mode);
            goto fail;
        }
        /* The dictionary holds its own reference to the value, so this one is dropped on success
           just as it is on failure. */
        Py_DECREF(mode);
    }
    return m;
fail:
    /* Dropping the module also drops the dictionary and the constants already added to it. */
    Py_DECREF(m);
    return NULL;
}
