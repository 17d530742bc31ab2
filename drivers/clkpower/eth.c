/*
 * Standby wake source and switch guard: the wake-up function of the two
 * Ethernet MACs. Arming for a standby and holding the MACs across an
 * ordinary switch are the same operation, as are their releases.
 */
#include "clkregs.h"
#include "wakesrc.h"

#define ETH_MACS       2
#define ETH_WAKE_ARM   0x7e /* byte: 1 armed */
#define ETH_WAKE_EVENT 0x7f /* byte: non-zero once a wake frame came */

static const u32 eth_base[ETH_MACS] = {0x26000, 0x26800};

int eth_poll_open(u32 macs)
{
	int i;

	for (i = 0; i < ETH_MACS; i++)
		if (macs & (1u << i))
			clk_write8(eth_base[i] + ETH_WAKE_ARM, 1);
	settle();
	return 0;
}

int eth_poll_close(u32 macs)
{
	int i;

	for (i = 0; i < ETH_MACS; i++) {
		if (!(macs & (1u << i)))
			continue;
		clk_write8(eth_base[i] + ETH_WAKE_ARM, 0);
		if (clk_read8(eth_base[i] + ETH_WAKE_EVENT))
			clk_write8(eth_base[i] + ETH_WAKE_EVENT, 0);
	}
	settle();
	return 0;
}

int eth_suspend(u32 macs)
{
	return eth_poll_open(macs);
}

int eth_resume(u32 macs)
{
	return eth_poll_close(macs);
}
