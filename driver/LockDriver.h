/* The lock driver's one entry point: its exact C shape, operation codes and success. */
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

/* Result codes: any driver answers 0 for success and anything else for failure. What a
 * non-zero code means is the driver's own business. */
#define LOCKDRIVER_OK 0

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
