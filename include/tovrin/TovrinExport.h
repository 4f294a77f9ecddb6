/*
 * tovrin: marks the functions of the C interface that libtovrin.so exports.
 * Compiles as C99 and as C++.
 */
#ifndef TOVRIN_TOVRINEXPORT_H
#define TOVRIN_TOVRINEXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define TOVRIN_API __attribute__((visibility("default")))
#else
#define TOVRIN_API
#endif

#endif /* TOVRIN_TOVRINEXPORT_H */
