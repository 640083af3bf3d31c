// Settings of jemalloc, the reading processes' allocator, which reads them from this symbol when
// it starts (a MALLOC_CONF in the environment still has the last word).
//
// thp:always: the heap in transparent huge pages where the kernel allows them on request (its
// "madvise" setting, Debian's default). A reader's heap grows from nothing in every process and
// each first touch of a 4 KiB page costs a page fault: on the benchmark list (bench/compare.py)
// about 80,000 faults on one core, in a virtual machine several microseconds each. With huge
// pages about half of them are left; the R reference manual is read about a tenth faster. The
// price is up to three partly used 2 MiB pages: about 6 MiB more resident memory per reader.
extern "C" {
extern const char* malloc_conf;
const char* malloc_conf = "thp:always";
}
