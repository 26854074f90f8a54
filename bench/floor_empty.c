/* The least a process costs here: start, exit, nothing linked but the C start-up. */
int main(void) {
    return 0;
}
