/*
 * The flat image: 48 zero bytes, the MIPS32 entry at 0x30 with its support
 * routines, the MIPS16e code from 0x470, constants and working storage,
 * zero-padded to 0x2c90 bytes. It runs at the cached address of the
 * on-chip memory that the engine copies it to.
 */
OUTPUT_ARCH(mips)
ENTRY(binout_entry)

SECTIONS
{
	. = 0x84000410;
	.image : {
		FILL(0)
		. = 0x30;
		KEEP(*(.text.entry))
		ASSERT(. <= 0x460, "binout: the MIPS32 entry and support routines pass offset 0x460");
		. = 0x470;
		*(.text .text.*)
		*(.rodata .rodata.*)
		. = ALIGN(16);
		binout_storage = .;
		*(.data .data.*)
		*(.sdata .sdata.*)
		*(.bss .bss.*)
		*(.sbss .sbss.*)
		*(COMMON)
		binout_storage_end = .;
		. = MAX(., 0x2c90);
	}
	ASSERT(SIZEOF(.image) == 0x2c90, "binout: code, constants and working storage pass 11408 bytes")
	/DISCARD/ : {
		*(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment)
		*(.gnu.attributes) *(.note .note.*) *(.mdebug.*)
	}
}
