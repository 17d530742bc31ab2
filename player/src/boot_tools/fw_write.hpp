// Command 2, the partition writer: every partition of the firmware file
// onto the NAND, one logical block a call. A block whose flash content
// already equals the new data is skipped; a different one is erased and
// written, and the window is reopened for the next block; blocks after a
// partition's data are erased when it asks for that.
#pragma once

extern "C" {
// -1 after a reported failure, 0 when one block is settled and more
// remain, 1 when every partition is done.
int upgrade_write_partitions(void);
// Settles the block at the state's block index of the partition at its
// partition index: 1, or -1 after a reported failure.
int upgrade_write_block(void);
}
