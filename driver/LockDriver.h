/* The lock driver's one entry point: its exact C shape, operation codes and result codes. */
#ifndef LOCKDRIVER_H
#define LOCKDRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define LOCKDRIVER_CALL __stdcall
#else
#define LOCKDRIVER_CALL
#endif

/* Operation codes passed as the first argument of the entry point. */
enum LockDriverOperation {
    LOCKDRIVER_OP_FIND = 1,
    LOCKDRIVER_OP_OPEN = 3,
    LOCKDRIVER_OP_CLOSE = 4,
    LOCKDRIVER_OP_READ = 5,
    LOCKDRIVER_OP_WRITE = 6,
    LOCKDRIVER_OP_UPGRADE = 50
};

/* Result codes. Any driver answers 0 for success and anything else for failure; the non-zero
 * codes below are the software lock's own (a real driver may answer others). */
enum LockDriverResult {
    LOCKDRIVER_OK = 0,
    SOFTLOCK_NOT_FOUND = 1,       /* find: no plugged lock accepts the access words */
    SOFTLOCK_ACCESS_REFUSED = 2,  /* open: the lock does not accept the access words */
    SOFTLOCK_BAD_HANDLE = 3,      /* the lock handle is not one this process opened */
    SOFTLOCK_OUT_OF_RANGE = 4,    /* read/write: offset + count beyond the user memory */
    SOFTLOCK_LOCK_REMOVED = 5,    /* the lock was pulled out (or replaced) since it was opened */
    SOFTLOCK_IMAGE_DAMAGED = 6,   /* the lock's image fails its integrity check */
    SOFTLOCK_UPGRADE_REFUSED = 7, /* upgrade: wrong upgrade text or lock already upgraded */
    SOFTLOCK_BUSY = 8,            /* another process held the lock for too long */
    SOFTLOCK_INJECTED_FAULT = 9,  /* a fault set on the lock with the tool fired */
    SOFTLOCK_IO_ERROR = 10,       /* the ports directory or an image could not be read or written */
    SOFTLOCK_BAD_OPERATION = 11,  /* unknown operation code */
    SOFTLOCK_BAD_PARAMETER = 12,  /* a required pointer argument is null */
    SOFTLOCK_TOO_MANY_HANDLES = 13, /* open: every handle value of this process is in use */
    SOFTLOCK_OUT_OF_MEMORY = 14,    /* the software lock ran out of memory mid-call */
    SOFTLOCK_INTERNAL_ERROR = 15    /* an unexpected failure inside the software lock */
};

/* The entry point: operation code, then references to the lock handle, the hardware identifier,
 * the second 32-bit parameter, the four parameter words and the byte buffer. Answers 0 on
 * success. The buffer must hold what the operation needs: 1024 bytes for find, open and close,
 * count bytes for read, count + 1 for write, 9 for upgrade. */
typedef uint16_t(LOCKDRIVER_CALL* LockDriverEntry)(uint16_t operation, uint16_t* lockHandle,
                                                   uint32_t* hardwareId, uint32_t* lp2,
                                                   uint16_t* p1, uint16_t* p2, uint16_t* p3,
                                                   uint16_t* p4, unsigned char* buffer);

/* Size of the lock's user memory, in bytes. */
#define LOCKDRIVER_MEMORY_SIZE 1024

#ifdef __cplusplus
}
#endif

#endif /* LOCKDRIVER_H */
