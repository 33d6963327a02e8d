// Nothing of its own: the program it is built into holds the precompiled
// headers that the test programs built alike share.
int main()
{
    return 0;
}
