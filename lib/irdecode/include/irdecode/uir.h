/* IR remote decoding library: pulse records of the receiver devices
 * /dev/uir0 and /dev/uir1, the protocol parsers and the decoder core. */
#ifndef IRDECODE_UIR_H
#define IRDECODE_UIR_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One read() of a receiver device returns one pulse record of 32-bit words:
 * word 0 the number of words (header included), word 1 the kernel time in
 * ms, word 2 the receiver's crystal counter, word 3 unused, then durations
 * in us, alternately mark and space, starting with a mark. The burst's
 * final mark is not in the record. */
enum {
  UIR_RECORD_MAX_BYTES = 4096,
  UIR_RECORD_MAX_WORDS = UIR_RECORD_MAX_BYTES / 4,
  UIR_RECORD_HEADER_WORDS = 4,
  UIR_SCANCODE_BUF_BYTES = 32,
  UIR_DECODE_SLOTS = 16,
  UIR_DEVICE_UNUSED = 255
};

/* Receiver driver requests: _IO('U', n) in the MIPS ioctl layout. */
#define UIR_IOCSETDENOISETIME 0x20005500u
#define UIR_IOCGETDENOISETIME 0x20005501u
#define UIR_IOCSETTIMEOUT 0x20005502u
#define UIR_IOCGETTIMEOUT 0x20005503u
#define UIR_IOCSETSUBSTRACT 0x20005504u
#define UIR_IOCGETSUBSTRACT 0x20005505u
#define UIR_DENOISETIME_MASK 0x7fffffu

/* Every parser takes a record (word 0 at least 4 and no larger than the
 * words present) and an output area, and returns the scan-code bytes it
 * wrote: 4 (NEC, RC5, RSTEP, SIRC), 20 (RC6), or 0 for no frame. The RC6
 * parser may write 21 bytes. */
typedef int (*uir_decode_fn)(const uint32_t* record, uint8_t* out);

int uir_protocol_NEC_parse_data(const uint32_t* record, uint8_t* out);
int uir_protocol_RC5_parse_data(const uint32_t* record, uint8_t* out);
int uir_protocol_RC6_parse_data(const uint32_t* record, uint8_t* out);
int uir_protocol_RSTEP_parse_data(const uint32_t* record, uint8_t* out);
int uir_protocol_SIRC_parse_data(const uint32_t* record, uint8_t* out);

/* Names of the parsers the core binds, in order, ended by a null pointer. */
extern const char* const uir_prot_name[];

int open_uir_core(int use_dev0, const char* dev0_name, int* id0, int use_dev1, const char* dev1_name, int* id1);
int get_uir_scancode(unsigned id, uint8_t** out);
int do_uir_conf(unsigned id, unsigned conf, uint32_t* value);
void close_uir_core(void);

#ifdef __cplusplus
}
#endif

#endif
