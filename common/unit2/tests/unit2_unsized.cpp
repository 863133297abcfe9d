// A program without the size entries.
int main() {
    return 0;
}
