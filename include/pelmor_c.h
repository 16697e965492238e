/* pelmor_c.h: the library for C hosts and for other languages' bindings
 * (Python ctypes or cffi, Rust, Go, .NET). C99, no C++ types; every string is
 * UTF-8. A result string belongs to the caller, who frees it with
 * pelmor_free.
 *
 *   pelmor_resources *resources = pelmor_open("/usr/share/app/en.ini", "/usr/share/app");
 *   char *title = NULL;
 *   int error = pelmor_text(resources, NULL, "TITLE", &title);
 *   if (error != 0)
 *       fprintf(stderr, "%s\n", pelmor_strerror(error));
 *   pelmor_free(title);
 *   pelmor_close(resources);
 *
 * A handle may be used by many threads at once; it owns nothing that a call
 * returns. */
#ifndef PELMOR_C_H
#define PELMOR_C_H

#if defined(PELMOR_STATIC)
#define PELMOR_C_API
#elif defined(_WIN32)
#if defined(PELMOR_BUILDING)
#define PELMOR_C_API __declspec(dllexport)
#else
#define PELMOR_C_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define PELMOR_C_API __attribute__((visibility("default")))
#else
#define PELMOR_C_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The codes a call returns besides 0; 1 to 8 are the values of pelmor::errc. */
#define PELMOR_E_NO_FILE 1          /* no regular file at the path */
#define PELMOR_E_UNREADABLE 2       /* the file is there but cannot be read */
#define PELMOR_E_NO_TABLE 3         /* the index names no such table, or it is missing */
#define PELMOR_E_NO_KEY 4           /* the table holds no such key */
#define PELMOR_E_EMPTY_VALUE 5      /* the key is there with an empty value */
#define PELMOR_E_INVALID_ARGUMENT 6 /* a null handle or key, bad UTF-8, a line break... */
#define PELMOR_E_UNREPRESENTABLE 7  /* a value the file's encoding cannot hold */
#define PELMOR_E_IO_ERROR 8         /* a read or write that the system refused */
#define PELMOR_E_NO_MEMORY 9        /* out of memory (C++ throws std::bad_alloc) */

typedef struct pelmor_resources pelmor_resources;

/* A handle on the resource file at file_utf8, whose file entries are joined
 * to base_utf8 (null or empty: none). The file need not exist yet. Null only
 * when out of memory or for a null file_utf8. */
PELMOR_C_API pelmor_resources *pelmor_open(const char *file_utf8, const char *base_utf8);

/* Closes a handle; null is allowed. */
PELMOR_C_API void pelmor_close(pelmor_resources *resources);

/* Reads key from table (null: the one the index names for the kind). On
 * success returns 0 and *out is the whole text, or for the file entries the
 * base folder joined with the entry; otherwise a PELMOR_E_ code, with *out
 * null. */
PELMOR_C_API int pelmor_text(pelmor_resources *resources, const char *table, const char *key,
                             char **out);
PELMOR_C_API int pelmor_bitmap(pelmor_resources *resources, const char *table, const char *key,
                               char **out);
PELMOR_C_API int pelmor_icon(pelmor_resources *resources, const char *table, const char *key,
                             char **out);
PELMOR_C_API int pelmor_file(pelmor_resources *resources, const char *table, const char *key,
                             char **out);

/* Stores value under key in table (null: the index's text table), whole or
 * not at all. Returns 0 or a PELMOR_E_ code. */
PELMOR_C_API int pelmor_save(pelmor_resources *resources, const char *table, const char *key,
                             const char *value);

/* One line of English for a code; never null. */
PELMOR_C_API const char *pelmor_strerror(int code);

/* Frees a string the library returned; null is allowed. */
PELMOR_C_API void pelmor_free(void *block);

#ifdef __cplusplus
}
#endif

#endif /* PELMOR_C_H */
