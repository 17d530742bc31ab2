/* The clock-switch and standby program as the module carries it. */
#ifndef _BINOUT_IMAGE_H
#define _BINOUT_IMAGE_H

#define BINOUT_IMAGE_SIZE 0x2c90

extern const unsigned char binout[BINOUT_IMAGE_SIZE];

#endif
