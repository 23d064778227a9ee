// Carries the precompiled test-framework header that the test binaries share; never run.
int main() { return 0; }
