/* jni_md.h - the machine-dependent JNI types of a 32-bit Windows virtual machine, for the
 * cross build (the JDK at hand carries only its own platform's version of this header).
 * JNICALL is __stdcall there; jint is a 32-bit long and jlong a 64-bit integer. */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif
