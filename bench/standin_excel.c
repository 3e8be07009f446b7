/* The "excel.exe" the benchmark starts: it exits at once, so the child adds
 * as little as possible to the parent's wall time. Built static, so it does
 * not even load a dynamic linker. */

int main(void) { return 0; }
