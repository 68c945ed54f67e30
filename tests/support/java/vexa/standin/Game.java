package vexa.standin;

import java.io.ByteArrayOutputStream;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

// A stand-in for the game: records its arguments, the JVM's own arguments, its class
// path and its agent's argument beside it, prints a few kinds of lines, can leave a
// crash report, and exits with a chosen code. What it does is chosen by system
// properties:
//   standin.print=a|b     more lines on standard output, "|" between them
//   standin.badutf8=true  a line with bytes that are no UTF-8, then one more line
//   standin.sleepMs=N     keeps running N milliseconds
//   standin.waitFor=F     keeps running until the file F (in the game folder) exists,
//                         ten minutes at most
//   standin.crash=NAME    writes crash-reports/crash-NAME-client.txt before it ends
//   standin.exit=N        the exit code (0 by default)
public final class Game {
  private Game() {}

  public static void main(String[] args) throws Exception {
    Path dir = Paths.get("").toAbsolutePath();
    Files.write(dir.resolve("stand-in-args.bin"), joined(java.util.Arrays.asList(args)));
    Files.write(dir.resolve("stand-in-jvm.bin"), joined(ManagementFactory.getRuntimeMXBean().getInputArguments()));
    Files.write(dir.resolve("stand-in-classpath.txt"),
        System.getProperty("java.class.path").getBytes(StandardCharsets.UTF_8));
    String agent = System.getProperty("vexa.standin.agent");
    Files.write(dir.resolve("stand-in-agent.txt"), (agent == null ? "<none>" : agent).getBytes(StandardCharsets.UTF_8));

    System.out.println("Stand-in game for " + valueAfter(args, "--username"));
    System.out.println("agent=" + agent);
    String token = valueAfter(args, "--accessToken");
    if (token != null) System.out.println("Session " + token + " ready");
    System.out.print("windows line\r\n");
    System.out.println("   ");
    if (Boolean.getBoolean("standin.badutf8")) {
      System.out.write(new byte[] {'b', 'a', 'd', ' ', (byte) 0xff, (byte) 0xc3, '!', '\n'});
      System.out.flush();
      System.out.println("after bad bytes");
    }
    String print = System.getProperty("standin.print");
    if (print != null) {
      for (String line : print.split("\\|", -1)) System.out.println(line);
    }
    System.err.println("stand-in warning");

    long sleep = Long.getLong("standin.sleepMs", 0L);
    if (sleep > 0) Thread.sleep(sleep);
    String waitFor = System.getProperty("standin.waitFor");
    if (waitFor != null) {
      Path signal = dir.resolve(waitFor);
      long until = System.nanoTime() + 600_000_000_000L;
      while (!Files.exists(signal) && System.nanoTime() < until) Thread.sleep(20);
    }
    String crash = System.getProperty("standin.crash");
    if (crash != null) {
      Path reports = dir.resolve("crash-reports");
      Files.createDirectories(reports);
      Files.write(reports.resolve("crash-" + crash + "-client.txt"),
          ("---- Minecraft Crash Report ----\n// " + crash + "\n").getBytes(StandardCharsets.UTF_8));
    }
    System.out.println("Stopping!");
    System.exit(Integer.getInteger("standin.exit", 0));
  }

  // Each text followed by a NUL byte.
  private static byte[] joined(List<String> texts) {
    ByteArrayOutputStream all = new ByteArrayOutputStream();
    for (String text : texts) {
      byte[] bytes = text.getBytes(StandardCharsets.UTF_8);
      all.write(bytes, 0, bytes.length);
      all.write(0);
    }
    return all.toByteArray();
  }

  private static String valueAfter(String[] args, String name) {
    for (int i = 0; i + 1 < args.length; i++) {
      if (args[i].equals(name)) return args[i + 1];
    }
    return null;
  }
}
