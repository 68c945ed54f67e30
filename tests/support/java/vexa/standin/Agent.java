package vexa.standin;

import java.lang.instrument.Instrumentation;

// A stand-in for authlib-injector: hands its argument (the authentication server's
// address) to the game through a system property.
public final class Agent {
  private Agent() {}

  public static void premain(String args, Instrumentation inst) {
    System.setProperty("vexa.standin.agent", args == null ? "" : args);
  }
}
