// Records the order in which a program first calls its own functions, without a special build:
// loaded with LD_PRELOAD (scripts/function-order does this), it puts a breakpoint instruction on the
// first byte of every function the program's symbol table names, and at each function's first call
// notes it, puts the byte back and lets the call go on. Every thread is seen.
//
// Active only in a program whose file is named as CORVANE_FIRST_CALLS_PROGRAM says (the preload is
// inherited by every process the bench starts); the list of first calls, as offsets from the
// program's load address one per line, goes to CORVANE_FIRST_CALLS_DIR/<pid> four times a second,
// since the program is usually ended from outside.
#define _GNU_SOURCE
#include <elf.h>
#include <errno.h> // program_invocation_short_name
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

static uintptr_t base;
// Function start offsets, sorted, each with the byte the breakpoint replaced.
static uintptr_t *starts;
static unsigned char *saved;
static size_t functions;
static uintptr_t *calls;
static size_t called;
static char directory[4096];

static long findStart(uintptr_t offset)
{
    size_t lo = 0, hi = functions;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (starts[mid] < offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < functions && starts[lo] == offset ? (long)lo : -1;
}

static void onTrap(int sig, siginfo_t *info, void *context)
{
    (void)sig;
    (void)info;
    ucontext_t *uc = context;
    const uintptr_t at = (uintptr_t)uc->uc_mcontext.gregs[REG_RIP] - 1;
    const long i = findStart(at - base);
    if (i < 0)
        abort(); // a breakpoint that is not ours
    unsigned char *code = (unsigned char *)at;
    // Two threads may meet the same breakpoint; the first to get here records it.
    if (__atomic_exchange_n(code, saved[i], __ATOMIC_SEQ_CST) == 0xCC) {
        const size_t n = __atomic_fetch_add(&called, 1, __ATOMIC_ACQ_REL);
        __atomic_store_n(&calls[n], at - base, __ATOMIC_RELEASE);
    }
    uc->uc_mcontext.gregs[REG_RIP] = (greg_t)at;
}

static void writeList(void)
{
    char path[4200], tmp[4300];
    snprintf(path, sizeof path, "%s/%d", directory, (int)getpid());
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    FILE *out = fopen(tmp, "w");
    if (!out)
        return;
    const size_t n = __atomic_load_n(&called, __ATOMIC_ACQUIRE);
    for (size_t i = 0; i < n; ++i) {
        const uintptr_t offset = __atomic_load_n(&calls[i], __ATOMIC_ACQUIRE);
        if (offset)
            fprintf(out, "%lx\n", (unsigned long)offset);
    }
    fclose(out);
    rename(tmp, path);
}

static void *writer(void *unused)
{
    (void)unused;
    for (;;) {
        const struct timespec quarter = {0, 250 * 1000 * 1000};
        nanosleep(&quarter, NULL);
        writeList();
    }
    return NULL;
}

static int findProgram(struct dl_phdr_info *info, size_t size, void *data)
{
    (void)size;
    (void)data;
    base = info->dlpi_addr; // the first object is the program itself
    return 1;
}

static int compareOffsets(const void *a, const void *b)
{
    const uintptr_t x = *(const uintptr_t *)a, y = *(const uintptr_t *)b;
    return x < y ? -1 : x > y;
}

__attribute__((constructor)) static void start(void)
{
    const char *program = getenv("CORVANE_FIRST_CALLS_PROGRAM");
    const char *dir = getenv("CORVANE_FIRST_CALLS_DIR");
    if (!program || !dir || strcmp(program_invocation_short_name, program) != 0)
        return;
    snprintf(directory, sizeof directory, "%s", dir);
    dl_iterate_phdr(findProgram, NULL);

    // The program's own symbol table (not the dynamic one: most of its functions are local).
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0)
        return;
    const unsigned char *file = mmap(NULL, (size_t)st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (file == MAP_FAILED)
        return;
    const Elf64_Ehdr *eh = (const Elf64_Ehdr *)file;
    const Elf64_Shdr *sections = (const Elf64_Shdr *)(file + eh->e_shoff);
    for (int s = 0; s < eh->e_shnum; ++s) {
        if (sections[s].sh_type != SHT_SYMTAB)
            continue;
        const Elf64_Sym *symbols = (const Elf64_Sym *)(file + sections[s].sh_offset);
        const size_t count = sections[s].sh_size / sizeof(Elf64_Sym);
        starts = calloc(count, sizeof *starts);
        for (size_t i = 0; i < count; ++i) {
            const Elf64_Sym *sym = &symbols[i];
            if (ELF64_ST_TYPE(sym->st_info) != STT_FUNC || sym->st_shndx == SHN_UNDEF || sym->st_value == 0
                || sym->st_size == 0)
                continue;
            if (!(sections[sym->st_shndx].sh_flags & SHF_EXECINSTR))
                continue;
            starts[functions++] = sym->st_value;
        }
    }
    if (!functions) {
        fprintf(stderr, "first_calls: %s has no symbol table\n", program);
        return;
    }
    qsort(starts, functions, sizeof *starts, compareOffsets);
    size_t unique = 0;
    for (size_t i = 0; i < functions; ++i)
        if (unique == 0 || starts[unique - 1] != starts[i])
            starts[unique++] = starts[i];
    functions = unique;
    saved = malloc(functions);
    calls = calloc(functions, sizeof *calls);

    struct sigaction trap;
    memset(&trap, 0, sizeof trap);
    trap.sa_sigaction = onTrap;
    trap.sa_flags = SA_SIGINFO | SA_RESTART | SA_NODEFER;
    sigaction(SIGTRAP, &trap, NULL);

    // Make every code page that holds a function writable, then plant the breakpoints.
    const long page = sysconf(_SC_PAGESIZE);
    const uintptr_t first = (base + starts[0]) & ~(uintptr_t)(page - 1);
    const uintptr_t last = (base + starts[functions - 1] + page) & ~(uintptr_t)(page - 1);
    if (mprotect((void *)first, last - first, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) {
        perror("first_calls: mprotect");
        return;
    }
    for (size_t i = 0; i < functions; ++i) {
        unsigned char *code = (unsigned char *)(base + starts[i]);
        saved[i] = *code;
        *code = 0xCC;
    }
    pthread_t thread;
    if (pthread_create(&thread, NULL, writer, NULL) == 0)
        pthread_detach(thread);
}
