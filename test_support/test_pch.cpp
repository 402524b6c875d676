// The program that compiles the test programs' shared header; it is never run.
int main()
{
    return 0;
}
