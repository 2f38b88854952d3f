// SPDX-License-Identifier: GPL-2.0
/*
 * A software SPI controller for testing the panel's Linux backend in a virtual machine.
 *
 * It registers SPI bus 0 with two chip selects, taken as active-low GPIO lines of the chip
 * labelled `chip_label` (lines 8 and 7, CE0 and CE1 of a Raspberry Pi's header, as the Pi's
 * cs-gpios), and one device on each chip select bound to spidev, so that /dev/spidev0.0 and
 * /dev/spidev0.1 appear as on a Pi. The SPI core drives the chip select around every message.
 *
 * Every transfer is handed to the one reader of the character device /dev/epd-test-spi, which
 * stands for the panel: read() gives one record (struct epd_test_spi_record, then the bytes
 * sent), and the transfer waits until the reader writes the record's sequence number back
 * (optionally followed by the bytes the panel clocks out, which replace the received bytes).
 * While the transfer waits, the chip select is asserted, so the reader sees the lines as the
 * panel would during the transfer. With no reader, a transfer completes at once and receives
 * zeros, as on a bus with nothing attached.
 */
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/gpio/machine.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mutex.h>
#include <linux/platform_device.h>
#include <linux/poll.h>
#include <linux/slab.h>
#include <linux/spi/spi.h>
#include <linux/uaccess.h>
#include <linux/wait.h>

static char *chip_label = "pinctrl-bcm2711";
module_param(chip_label, charp, 0444);
MODULE_PARM_DESC(chip_label, "label of the GPIO chip carrying the chip select lines");

static unsigned int ack_timeout_ms = 10000;
module_param(ack_timeout_ms, uint, 0644);
MODULE_PARM_DESC(ack_timeout_ms, "how long a transfer waits for the reader's acknowledgement");

#define EPD_TEST_SPI_MAX_LENGTH 65536u

/* The record a reader gets for one transfer, followed by `length` bytes. Little-endian. */
struct epd_test_spi_record {
	__u32 sequence;     /* counts transfers from 1 */
	__u32 message;      /* counts messages (chip-select frames) from 1 */
	__u32 length;       /* bytes sent */
	__u32 speed_hz;     /* the transfer's clock */
	__u8 chip_select;   /* 0 or 1 */
	__u8 mode;          /* SPI mode bits: CPHA 1, CPOL 2 */
	__u8 bits_per_word;
	__u8 last_in_message; /* 1 when the chip select is released after this transfer */
};

struct epd_test_bus {
	struct mutex lock; /* guards everything below */
	wait_queue_head_t readable;
	wait_queue_head_t acknowledged;
	bool reader_open;
	struct spi_transfer *pending; /* the transfer waiting for the reader, or NULL */
	bool pending_read;            /* the reader has taken its record */
	struct epd_test_spi_record record;
	u32 acknowledged_sequence;
	u32 sequence;
	u32 message;
};

static struct epd_test_bus bus;
static struct platform_device *host;
static struct spi_controller *controller;
static struct spi_device *devices[2];

static struct gpiod_lookup_table chip_select_lookup = {
	.dev_id = "spi0",
	.table = {
		/* the key is filled in from chip_label at load time */
		GPIO_LOOKUP_IDX(NULL, 8, "cs", 0, GPIO_ACTIVE_LOW),
		GPIO_LOOKUP_IDX(NULL, 7, "cs", 1, GPIO_ACTIVE_LOW),
		{},
	},
};

static int epd_test_prepare_message(struct spi_controller *ctlr, struct spi_message *msg)
{
	mutex_lock(&bus.lock);
	bus.message++;
	mutex_unlock(&bus.lock);
	return 0;
}

static int epd_test_transfer_one(struct spi_controller *ctlr, struct spi_device *spi,
				 struct spi_transfer *xfer)
{
	u32 sequence;
	long left;
	int result = 0;

	if (xfer->len > EPD_TEST_SPI_MAX_LENGTH)
		return -EMSGSIZE;
	mutex_lock(&bus.lock);
	if (!bus.reader_open) {
		mutex_unlock(&bus.lock);
		if (xfer->rx_buf)
			memset(xfer->rx_buf, 0, xfer->len);
		return 0;
	}
	sequence = ++bus.sequence;
	bus.record.sequence = sequence;
	bus.record.message = bus.message;
	bus.record.length = xfer->len;
	bus.record.speed_hz = xfer->speed_hz;
	bus.record.chip_select = spi_get_chipselect(spi, 0);
	bus.record.mode = spi->mode & (SPI_CPHA | SPI_CPOL);
	bus.record.bits_per_word = xfer->bits_per_word;
	bus.record.last_in_message = list_is_last(&xfer->transfer_list,
						  &ctlr->cur_msg->transfers) && !xfer->cs_change;
	if (xfer->rx_buf)
		memset(xfer->rx_buf, 0, xfer->len);
	bus.pending = xfer;
	bus.pending_read = false;
	mutex_unlock(&bus.lock);
	wake_up_interruptible(&bus.readable);

	/* Uninterruptible: a signal to the sender must not make it send the bytes twice. */
	left = wait_event_timeout(bus.acknowledged,
				  READ_ONCE(bus.acknowledged_sequence) == sequence ||
				  !READ_ONCE(bus.reader_open),
				  msecs_to_jiffies(ack_timeout_ms));
	mutex_lock(&bus.lock);
	if (left == 0 && bus.acknowledged_sequence != sequence) {
		dev_warn(&ctlr->dev, "transfer %u not acknowledged in %u ms\n", sequence,
			 ack_timeout_ms);
		result = -ETIMEDOUT;
	}
	bus.pending = NULL;
	mutex_unlock(&bus.lock);
	return result;
}

static int epd_test_open(struct inode *inode, struct file *file)
{
	int result = 0;

	mutex_lock(&bus.lock);
	if (bus.reader_open)
		result = -EBUSY;
	else
		bus.reader_open = true;
	mutex_unlock(&bus.lock);
	return result;
}

static int epd_test_release(struct inode *inode, struct file *file)
{
	mutex_lock(&bus.lock);
	bus.reader_open = false;
	mutex_unlock(&bus.lock);
	wake_up(&bus.acknowledged);
	return 0;
}

/* Lockless, for wait and poll conditions; read() checks again under the lock. */
static bool record_waiting(void)
{
	return READ_ONCE(bus.pending) && !READ_ONCE(bus.pending_read);
}

static ssize_t epd_test_read(struct file *file, char __user *to, size_t size, loff_t *offset)
{
	struct spi_transfer *xfer;
	size_t total;
	int result;

	for (;;) {
		mutex_lock(&bus.lock);
		if (bus.pending && !bus.pending_read)
			break;
		mutex_unlock(&bus.lock);
		if (file->f_flags & O_NONBLOCK)
			return -EAGAIN;
		result = wait_event_interruptible(bus.readable, record_waiting());
		if (result)
			return result;
	}
	xfer = bus.pending;
	total = sizeof(bus.record) + xfer->len;
	if (size < total) {
		mutex_unlock(&bus.lock);
		return -EMSGSIZE;
	}
	if (copy_to_user(to, &bus.record, sizeof(bus.record)) ||
	    (xfer->tx_buf && copy_to_user(to + sizeof(bus.record), xfer->tx_buf, xfer->len)) ||
	    (!xfer->tx_buf && clear_user(to + sizeof(bus.record), xfer->len))) {
		mutex_unlock(&bus.lock);
		return -EFAULT;
	}
	bus.pending_read = true;
	mutex_unlock(&bus.lock);
	return total;
}

static ssize_t epd_test_write(struct file *file, const char __user *from, size_t size,
			      loff_t *offset)
{
	u32 sequence;
	ssize_t result = size;

	if (size < sizeof(sequence))
		return -EINVAL;
	if (copy_from_user(&sequence, from, sizeof(sequence)))
		return -EFAULT;
	mutex_lock(&bus.lock);
	if (!bus.pending || !bus.pending_read || bus.record.sequence != sequence) {
		result = -ESRCH;
	} else {
		struct spi_transfer *xfer = bus.pending;
		size_t reply = min_t(size_t, size - sizeof(sequence), xfer->len);

		if (xfer->rx_buf && reply &&
		    copy_from_user(xfer->rx_buf, from + sizeof(sequence), reply))
			result = -EFAULT;
		else
			bus.acknowledged_sequence = sequence;
	}
	mutex_unlock(&bus.lock);
	wake_up(&bus.acknowledged);
	return result;
}

static __poll_t epd_test_poll(struct file *file, struct poll_table_struct *wait)
{
	poll_wait(file, &bus.readable, wait);
	return record_waiting() ? EPOLLIN | EPOLLRDNORM : 0;
}

static const struct file_operations epd_test_fops = {
	.owner = THIS_MODULE,
	.open = epd_test_open,
	.release = epd_test_release,
	.read = epd_test_read,
	.write = epd_test_write,
	.poll = epd_test_poll,
	.llseek = noop_llseek,
};

static struct miscdevice epd_test_misc = {
	.minor = MISC_DYNAMIC_MINOR,
	.name = "epd-test-spi",
	.fops = &epd_test_fops,
};

static struct spi_device *add_panel_device(unsigned int chip_select)
{
	struct spi_device *spi = spi_alloc_device(controller);
	int result;

	if (!spi)
		return ERR_PTR(-ENOMEM);
	spi->chip_select = chip_select;
	spi->max_speed_hz = 32000000;
	spi->mode = SPI_MODE_0;
	strscpy(spi->modalias, "epd-test-panel", sizeof(spi->modalias));
	/* spidev takes the device, as an overlay's spidev node does on a Pi; freed by the core */
	spi->driver_override = kstrdup("spidev", GFP_KERNEL);
	result = spi_add_device(spi);
	if (result) {
		spi_dev_put(spi);
		return ERR_PTR(result);
	}
	return spi;
}

static int __init epd_test_spi_init(void)
{
	int result;
	unsigned int i;

	mutex_init(&bus.lock);
	init_waitqueue_head(&bus.readable);
	init_waitqueue_head(&bus.acknowledged);
	chip_select_lookup.table[0].key = chip_label;
	chip_select_lookup.table[1].key = chip_label;
	gpiod_add_lookup_table(&chip_select_lookup);

	result = misc_register(&epd_test_misc);
	if (result)
		goto remove_lookup;
	host = platform_device_register_simple("epd-test-spi", -1, NULL, 0);
	if (IS_ERR(host)) {
		result = PTR_ERR(host);
		goto deregister_misc;
	}
	controller = spi_alloc_master(&host->dev, 0);
	if (!controller) {
		result = -ENOMEM;
		goto unregister_host;
	}
	controller->bus_num = 0;
	controller->num_chipselect = 2;
	controller->use_gpio_descriptors = true;
	controller->mode_bits = SPI_CPOL | SPI_CPHA;
	controller->bits_per_word_mask = SPI_BPW_MASK(8);
	controller->min_speed_hz = 1000;
	controller->max_speed_hz = 125000000;
	controller->prepare_message = epd_test_prepare_message;
	controller->transfer_one = epd_test_transfer_one;
	result = spi_register_controller(controller);
	if (result) {
		spi_controller_put(controller);
		goto unregister_host;
	}
	for (i = 0; i < ARRAY_SIZE(devices); i++) {
		devices[i] = add_panel_device(i);
		if (IS_ERR(devices[i])) {
			result = PTR_ERR(devices[i]);
			devices[i] = NULL;
			goto unregister_controller;
		}
	}
	return 0;

unregister_controller:
	spi_unregister_controller(controller);
unregister_host:
	platform_device_unregister(host);
deregister_misc:
	misc_deregister(&epd_test_misc);
remove_lookup:
	gpiod_remove_lookup_table(&chip_select_lookup);
	return result;
}

static void __exit epd_test_spi_exit(void)
{
	spi_unregister_controller(controller);
	platform_device_unregister(host);
	misc_deregister(&epd_test_misc);
	gpiod_remove_lookup_table(&chip_select_lookup);
}

module_init(epd_test_spi_init);
module_exit(epd_test_spi_exit);
MODULE_DESCRIPTION("Software SPI bus 0 whose transfers a user-space panel stand-in answers");
MODULE_LICENSE("GPL");
